// An owned reference to a libvips object, released when it goes out of
// scope: for every file of luimake that calls libvips.
#pragma once

#include <glib-object.h>

#include <utility>

namespace graypak {

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* q) : p(q) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p != nullptr) {
      g_object_unref(p);
    }
  }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace graypak
