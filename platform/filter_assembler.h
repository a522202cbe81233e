#pragma once

// A small assembler of classic BPF programs for seccomp filters, with
// forward jumps to labels that are resolved at the end, so that no jump is
// counted by hand.

#include <linux/filter.h>

#include <algorithm>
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
  void jump(label to) {
    jumps_.push_back({code_.size(), to, jump_kind::always});
    emit(BPF_STMT(BPF_JMP | BPF_JA, 0));
  }

  // A range of numbers [first, last] and what the accumulator's number in it
  // leads to: a jump to `to`, or with `returns` the return of `action`.
  struct route {
    std::uint32_t first;
    std::uint32_t last;
    label to = 0;
    bool returns = false;
    std::uint32_t action = 0;
  };
  // Goes where the route of the accumulator's number leads, or returns
  // `otherwise` for a number no route covers, by a binary search over the
  // routes (sorted here; overlapping ones fail the finish) down to a few
  // compared in a row: any number takes a dozen instructions or so, however
  // many routes there are. At each install the kernel runs the filter on
  // every call number of every ABI, to find the calls it may let through
  // without running it again: the paths' length costs as much as the
  // filter's own.
  void dispatch(std::vector<route> routes, std::uint32_t otherwise) {
    std::sort(routes.begin(), routes.end(),
              [](const route& a, const route& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < routes.size(); ++i) {
      if (routes[i].first > routes[i].last) broken_ = true;
      if (i > 0 && routes[i].first <= routes[i - 1].last) broken_ = true;
    }
    if (routes.empty()) {
      ret(otherwise);
      return;
    }
    search(routes.data(), routes.size(), 0, otherwise);
  }

  // False when a jump is too long for BPF or goes nowhere, or routes overlap.
  bool finish(std::vector<sock_filter>& filter) {
    if (broken_) return false;
    for (const auto& [at, to, kind] : jumps_) {
      const std::size_t target = places_[to];
      // A conditional jump reaches 255 instructions on, an unconditional one
      // as far as its 32-bit offset goes.
      const std::size_t reach = kind == jump_kind::always ? 0xffffffffu : 255;
      if (target == unplaced || target <= at || target - at - 1 > reach) return false;
      const std::size_t offset = target - at - 1;
      switch (kind) {
        case jump_kind::if_true:
          code_[at].jt = static_cast<std::uint8_t>(offset);
          break;
        case jump_kind::if_false:
          code_[at].jf = static_cast<std::uint8_t>(offset);
          break;
        case jump_kind::always:
          code_[at].k = static_cast<std::uint32_t>(offset);
          break;
      }
    }
    filter = std::move(code_);
    return true;
  }

 private:
  // Up to this many routes are compared one after the other rather than
  // split further: a split costs an instruction on every path, a route
  // compared in a row one or two on the paths past it.
  static constexpr std::size_t routes_in_a_row = 6;

  // The routes [routes, routes + count), for numbers known to be `low` or
  // more: split at the middle route's first number, or, few enough,
  // compared in a row, each jumping to its outcome's own place after the
  // return of `otherwise` (an outcome shared by several routes once).
  void search(const route* routes, std::size_t count, std::uint32_t low, std::uint32_t otherwise) {
    if (count > routes_in_a_row) {
      const std::size_t middle = count / 2;
      const label upper = new_label();
      jump_if(BPF_JGE, routes[middle].first, upper);
      search(routes, middle, low, otherwise);
      place(upper);
      search(routes + middle, count - middle, routes[middle].first, otherwise);
      return;
    }
    struct outcome {
      const route* first_with_it;
      label at;
    };
    std::vector<outcome> outcomes;
    const auto same_outcome = [](const route& a, const route& b) {
      return a.returns == b.returns && (a.returns ? a.action == b.action : a.to == b.to);
    };
    for (std::size_t i = 0; i < count; ++i) {
      const route& each = routes[i];
      label at = 0;
      bool found = false;
      for (const outcome& known : outcomes) {
        if (same_outcome(*known.first_with_it, each)) {
          at = known.at;
          found = true;
        }
      }
      if (!found) {
        at = new_label();
        outcomes.push_back({&each, at});
      }
      if (each.first == each.last) {
        jump_if(BPF_JEQ, each.first, at);
      } else if (each.first <= low) {
        jump_unless(BPF_JGT, each.last, at);
      } else {
        const label past = new_label();
        jump_if(BPF_JGT, each.last, past);
        jump_if(BPF_JGE, each.first, at);
        place(past);
      }
    }
    ret(otherwise);
    for (const outcome& each : outcomes) {
      place(each.at);
      if (each.first_with_it->returns) {
        ret(each.first_with_it->action);
      } else {
        jump(each.first_with_it->to);
      }
    }
  }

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
  bool broken_ = false;
};

}  // namespace platform
