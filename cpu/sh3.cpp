#include "cpu/sh3.h"

#include <cstring>

namespace vx4k {

Sh3Cpu::Sh3Cpu(const BusHandlers& bus) : bus_(bus), keys_(key_table().data()) {
  reset_exception_tables();
}

void Sh3Cpu::reset() {
  // Everything the reset does not set explicitly starts from zero, as at power-on.
  s_ = S_{};
  s_.pc = 0xA0000000u;
  s_.sr = 0x700000F0u;
  s_.r[15] = bus_.read32(bus_.context, 4);
  s_.m_fpscr = 0x00040001u;
  reset_exception_tables();
  onchip_lower_.fill(0);
  onchip_upper_.fill(0);
}

void Sh3Cpu::set_fetch_window(int index, const FetchWindow& window) {
  if (index >= 0 && index < static_cast<int>(fetch_windows_.size())) fetch_windows_[index] = window;
}

void Sh3Cpu::save_state(std::vector<uint8_t>& out) const {
  auto put = [&out](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  };
  put(&s_, sizeof s_);
  put(exc_priority_.data(), sizeof exc_priority_);
  put(exc_requested_.data(), sizeof exc_requested_);
  put(irq_line_state_.data(), sizeof irq_line_state_);
  put(onchip_sh4_.data(), sizeof onchip_sh4_);
  put(&periph_, sizeof periph_);
  put(&core_, sizeof core_);
  put(dma_.data(), sizeof dma_);
  put(onchip_upper_.data(), sizeof onchip_upper_);
  put(onchip_lower_.data(), sizeof onchip_lower_);
}

void Sh3Cpu::load_state(StateReader& in) {
  in.read(&s_, sizeof s_);
  in.read(exc_priority_.data(), sizeof exc_priority_);
  in.read(exc_requested_.data(), sizeof exc_requested_);
  in.read(irq_line_state_.data(), sizeof irq_line_state_);
  in.read(onchip_sh4_.data(), sizeof onchip_sh4_);
  in.read(&periph_, sizeof periph_);
  in.read(&core_, sizeof core_);
  in.read(dma_.data(), sizeof dma_);
  in.read(onchip_upper_.data(), sizeof onchip_upper_);
  in.read(onchip_lower_.data(), sizeof onchip_lower_);
}

static_assert(sizeof(S_) + 512 + 512 + 17 + 65536 + sizeof(Sh3PeripheralRegs) + sizeof(Sh3CoreScalars) +
                  4 * sizeof(Sh3DmaChannel) + 12288 + 16384 ==
              Sh3Cpu::kSavedSize);

}  // namespace vx4k
