#pragma once

// A small assembler of classic BPF programs for seccomp filters, with
// forward jumps to labels that are resolved at the end, so that no jump is
// counted by hand.

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

// x32 calls come with the x86-64 audit architecture and this bit set in
// their number.
inline constexpr std::uint32_t x32_bit = 0x40000000;

// A BPF program with forward jumps to labels, resolved at the end.
class filter_assembler {
 public:
  using label = std::size_t;

  label new_label() {
    places_.push_back(unplaced);
    return places_.size() - 1;
  }
  void place(label at) { places_[at] = code_.size(); }

  std::size_t emit(sock_filter instruction) {
    code_.push_back(instruction);
    return code_.size() - 1;
  }
  std::size_t load(std::size_t offset) {
    return emit(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset)));
  }
  std::size_t ret(std::uint32_t action) { return emit(BPF_STMT(BPF_RET | BPF_K, action)); }
  // Jumps to `to` when the accumulator compares true with `value`, else goes on.
  std::size_t jump_if(std::uint16_t comparison, std::uint32_t value, label to) {
    jumps_.push_back({code_.size(), to, jump_kind::if_true});
    return emit(BPF_JUMP(BPF_JMP | comparison | BPF_K, value, 0, 0));
  }
  // Jumps to `to` when it compares false, else goes on.
  std::size_t jump_unless(std::uint16_t comparison, std::uint32_t value, label to) {
    jumps_.push_back({code_.size(), to, jump_kind::if_false});
    return emit(BPF_JUMP(BPF_JMP | comparison | BPF_K, value, 0, 0));
  }
  // Jumps to `to` when the accumulator lies within [low, high], else goes on.
  void jump_if_within(std::uint32_t low, std::uint32_t high, label to) {
    if (low == high) {
      jump_if(BPF_JEQ, low, to);
      return;
    }
    const label past = new_label();
    jump_if(BPF_JGT, high, past);
    jump_if(BPF_JGE, low, to);
    place(past);
  }
  void jump(label to) {
    jumps_.push_back({code_.size(), to, jump_kind::always});
    emit(BPF_STMT(BPF_JMP | BPF_JA, 0));
  }

  // False when a jump is too long for BPF or goes nowhere.
  bool finish(std::vector<sock_filter>& filter) {
    for (const auto& [at, to, kind] : jumps_) {
      const std::size_t target = places_[to];
      if (target == unplaced || target <= at || target - at - 1 > 255) return false;
      const auto offset = static_cast<std::uint8_t>(target - at - 1);
      switch (kind) {
        case jump_kind::if_true:
          code_[at].jt = offset;
          break;
        case jump_kind::if_false:
          code_[at].jf = offset;
          break;
        case jump_kind::always:
          code_[at].k = offset;
          break;
      }
    }
    filter = std::move(code_);
    return true;
  }

 private:
  static constexpr std::size_t unplaced = ~std::size_t{0};
  enum class jump_kind { if_true, if_false, always };
  struct pending_jump {
    std::size_t at;
    label to;
    jump_kind kind;
  };
  std::vector<sock_filter> code_;
  std::vector<std::size_t> places_;
  std::vector<pending_jump> jumps_;
};

}  // namespace platform
