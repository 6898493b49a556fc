#pragma once

// Sets a variable for the rest of a scope and puts the old value back on
// every exit, exceptions included (parsers switch byteOrder this way).
template <typename T>
class ScopedAssignment {
 public:
  ScopedAssignment(T& target, T value) : target_(target), saved_(target) { target_ = value; }
  ScopedAssignment(const ScopedAssignment&) = delete;
  ScopedAssignment& operator=(const ScopedAssignment&) = delete;
  ~ScopedAssignment() { target_ = saved_; }

  const T& saved() const { return saved_; }

 private:
  T& target_;
  T saved_;
};
