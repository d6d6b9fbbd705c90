/*
 * Resets the processor, sets its fetch and load windows, and copies its state to or from a blob.
 * Saving and loading share one serialize template, so their field order cannot differ.
 */
#include "cpu/sh3.h"

namespace vx4k {

Sh3Cpu::Sh3Cpu(const BusHandlers& bus) : bus_(bus), keys_(key_table().data()) {
  reset_exception_tables();
}

void Sh3Cpu::reset() {
  // Everything the reset does not set explicitly starts from zero, as at power-on.
  s_ = S_{};
  s_.pc = 0xA0000000u;
  s_.sr = 0x700000F0u;
  // The initial stack pointer comes from address 4 through the bus, so the bus handlers must be
  // able to serve reads before reset is called.
  s_.r[15] = bus_.read32(bus_.context, 4);
  s_.m_fpscr = 0x00040001u;
  reset_exception_tables();
  onchip_lower_.fill(0);
  onchip_upper_.fill(0);
}

// An index outside the array is ignored.
void Sh3Cpu::set_fetch_window(int index, const FetchWindow& window) {
  if (index >= 0 && index < static_cast<int>(fetch_windows_.size())) fetch_windows_[index] = window;
}

void Sh3Cpu::set_load_window(int index, const LoadWindow& window) {
  if (index >= 0 && index < static_cast<int>(load_windows_.size())) load_windows_[index] = window;
}

// Structures are copied as raw bytes, so their layout is part of the saved format.
template <class Io>
void Sh3Cpu::serialize(Io& io) {
  io.bytes(&s_, sizeof s_);
  io.bytes(exc_priority_.data(), sizeof exc_priority_);
  io.bytes(exc_requested_.data(), sizeof exc_requested_);
  io.bytes(irq_line_state_.data(), sizeof irq_line_state_);
  io.bytes(onchip_sh4_.data(), sizeof onchip_sh4_);
  io.bytes(&periph_, sizeof periph_);
  io.bytes(&core_, sizeof core_);
  io.bytes(dma_.data(), sizeof dma_);
  io.bytes(onchip_upper_.data(), sizeof onchip_upper_);
  io.bytes(onchip_lower_.data(), sizeof onchip_lower_);
}

template void Sh3Cpu::serialize(StateWriter&);
template void Sh3Cpu::serialize(StateReader&);

// A structure that changes size stops the build here instead of silently changing the blob's
// length.
static_assert(sizeof(S_) + 512 + 512 + 17 + 65536 + sizeof(Sh3PeripheralRegs) + sizeof(Sh3CoreScalars) +
                  4 * sizeof(Sh3DmaChannel) + 12288 + 16384 ==
              Sh3Cpu::kSavedSize);

}  // namespace vx4k
