// The ".fest" reader and the slot loader on arbitrary files: the reader's verdict is a terminated
// message or a payload inside the file, and a refused file leaves the running game as it was.
#include <cstring>

#include "fuzz_check.h"
#include "persist/persistence.h"
#include "test_machine_host.h"

using namespace vx4k;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostState& h = fuzz::test_machine_host();

  StateInfo info;
  ContainerPayload payload;
  char error[kLoadErrorCapacity];
  std::memset(error, 'x', sizeof error);
  if (read_state_container(data, size, h.adapter, h.app, &info, payload, error, sizeof error)) {
    FUZZ_CHECK(payload.offset <= size && payload.length <= size - payload.offset);
    FUZZ_CHECK(info.thumbnail.size() == static_cast<size_t>(info.thumbnail_width) * info.thumbnail_height);
  } else {
    FUZZ_CHECK(fuzz::terminated(error, sizeof error));
    FUZZ_CHECK(error[0] != '\0');
  }

  fuzz::write_bytes(slot_path(h, 1), data, size);
  const fuzz::MachineSnapshot before = fuzz::snapshot(test_machine());
  if (!load_slot(h, 1)) FUZZ_CHECK(fuzz::snapshot(test_machine()) == before);
  return 0;
}
