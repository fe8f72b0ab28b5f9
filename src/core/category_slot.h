// The slot of a category in the table of VOXT585.PAR: 1 .. kMaxCategories in
// the order of its lines, 0 for none (slot 0 exists and holds no category).
// A slot names a category; it is no count, and takes no arithmetic but the
// step to the next.
#ifndef VOXT_CORE_CATEGORY_SLOT_H
#define VOXT_CORE_CATEGORY_SLOT_H

#include <array>
#include <compare>
#include <cstddef>

namespace voxt {

inline constexpr int kMaxCategories = 20;  // slots 1..20, slot 0 empty
inline constexpr int kCategorySlots = 21;

class CategorySlot {
 public:
  constexpr CategorySlot() = default;
  constexpr explicit CategorySlot(int number) : number_(number) {}

  // As the files and the trace write it: 0 .. kMaxCategories.
  constexpr int number() const { return number_; }
  constexpr std::size_t index() const { return static_cast<std::size_t>(number_); }
  constexpr bool is_none() const { return number_ == 0; }
  constexpr CategorySlot next() const { return CategorySlot(number_ + 1); }

  friend constexpr auto operator<=>(CategorySlot, CategorySlot) = default;

 private:
  int number_ = 0;
};

inline constexpr CategorySlot kNoSlot{};

// The slots first .. last, for a range-for.
class SlotRange {
 public:
  class Iterator {
   public:
    constexpr explicit Iterator(CategorySlot at) : at_(at) {}
    constexpr CategorySlot operator*() const { return at_; }
    constexpr Iterator& operator++() {
      at_ = at_.next();
      return *this;
    }
    friend constexpr bool operator==(Iterator, Iterator) = default;

   private:
    CategorySlot at_;
  };

  constexpr SlotRange(CategorySlot first, CategorySlot last) : first_(first), last_(last) {}
  constexpr Iterator begin() const { return Iterator(first_); }
  constexpr Iterator end() const {
    return Iterator(last_ < first_ ? first_ : last_.next());
  }

 private:
  CategorySlot first_;
  CategorySlot last_;
};

// One value per slot, slot 0 included.
template <typename T>
class PerSlot {
 public:
  T& operator[](CategorySlot slot) { return values_.at(slot.index()); }
  const T& operator[](CategorySlot slot) const { return values_.at(slot.index()); }
  void fill(const T& value) { values_.fill(value); }
  auto begin() { return values_.begin(); }
  auto end() { return values_.end(); }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::array<T, kCategorySlots> values_{};
};

}  // namespace voxt

#endif  // VOXT_CORE_CATEGORY_SLOT_H
