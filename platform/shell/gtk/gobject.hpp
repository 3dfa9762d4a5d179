// An owning reference to a GObject, released with g_object_unref.
#pragma once

#include <glib-object.h>

#include <utility>

namespace ulm::shell::gtk {

template <class T>
class GRef {
  public:
    GRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GRef adopt(T* object) { return GRef(object); }
    // Takes a reference of its own to an object somebody else owns.
    static GRef share(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GRef(object);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() { reset(); }

    void reset() {
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    explicit GRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace ulm::shell::gtk
