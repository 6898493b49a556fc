#pragma once
// A sole-owner pointer with the Get/Release/Reset vocabulary the DNG calls use:
// ownership moves explicitly (`a.Reset(b.Release())`), never by copying.

#include <utility>

template <class T>
class AutoPtr {
 public:
  AutoPtr() = default;
  explicit AutoPtr(T* p) : fPtr(p) {}
  ~AutoPtr() { delete fPtr; }
  AutoPtr(const AutoPtr&) = delete;
  AutoPtr& operator=(const AutoPtr&) = delete;
  AutoPtr(AutoPtr&& other) noexcept : fPtr(other.Release()) {}
  AutoPtr& operator=(AutoPtr&& other) noexcept {
    Reset(other.Release());
    return *this;
  }

  T* Get() const { return fPtr; }
  T* Release() { return std::exchange(fPtr, nullptr); }
  // Deletes the object held, if any, and holds `p`.
  void Reset(T* p = nullptr) {
    if (p != fPtr) delete std::exchange(fPtr, p);
  }
  T* operator->() const { return fPtr; }
  T& operator*() const { return *fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }

 private:
  T* fPtr = nullptr;
};
