// An owning reference to a GLib value: a GObject, or one of the boxed and plain values the
// backend is handed with "transfer full" (GBytes, GError, a user script, message headers). One
// shape for all of them; how each kind is shared and released is its Ownership below.
#pragma once

#include <webkit2/webkit2.h>

#include <utility>

namespace ulm::shell::gtk {

// A GObject, or any type derived from one; the boxed and plain types follow as specialisations.
template <class T>
struct Ownership {
    static void ref(T* value) { g_object_ref(value); }
    static void unref(T* value) { g_object_unref(value); }
};
template <>
struct Ownership<GBytes> {
    static void ref(GBytes* value) { g_bytes_ref(value); }
    static void unref(GBytes* value) { g_bytes_unref(value); }
};
// An error has one owner and no count: it is only ever adopted, never shared.
template <>
struct Ownership<GError> {
    static void unref(GError* value) { g_error_free(value); }
};
template <>
struct Ownership<WebKitUserScript> {
    static void ref(WebKitUserScript* value) { webkit_user_script_ref(value); }
    static void unref(WebKitUserScript* value) { webkit_user_script_unref(value); }
};
template <>
struct Ownership<SoupMessageHeaders> {
    static void ref(SoupMessageHeaders* value) { soup_message_headers_ref(value); }
    static void unref(SoupMessageHeaders* value) { soup_message_headers_unref(value); }
};

template <class T>
class GRef {
  public:
    GRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GRef adopt(T* value) { return GRef(value); }
    // Takes a reference of its own to a value somebody else owns.
    static GRef share(T* value)
        requires requires { Ownership<T>::ref(value); }
    {
        if (value != nullptr) Ownership<T>::ref(value);
        return GRef(value);
    }
    GRef(GRef&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() { reset(); }

    void reset() {
        if (value_ != nullptr) Ownership<T>::unref(std::exchange(value_, nullptr));
    }
    // Hands the reference to a call that takes it over ("transfer full" in).
    [[nodiscard]] T* release() { return std::exchange(value_, nullptr); }
    T* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

  private:
    explicit GRef(T* value) : value_(value) {}
    T* value_ = nullptr;
};

}  // namespace ulm::shell::gtk
