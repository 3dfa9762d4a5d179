/*
 * Checks that GRef keeps a GLib reference count balanced. adopt takes over a reference the caller
 * already holds, while share adds one of its own. Moving a GRef or assigning over it hands on or
 * drops its reference, and release gives the reference away without dropping it. Finalisation is
 * observed through weak references, and a boxed GBytes through its free function.
 */
#include "platform/shell/gtk/gobject.hpp"

#include <gtest/gtest.h>

namespace ulm::shell::gtk {
namespace {

// Counts the finalisations of the objects it watches.
struct Finalised {
    int count = 0;
    void watch(GObject* object) {
        // The weak reference's callback runs when the object is finalised and counts it on the
        // watcher passed as user data.
        g_object_weak_ref(
            object, [](gpointer self, GObject*) { ++static_cast<Finalised*>(self)->count; }, this);
    }
};

TEST(GRef, HoldsAGObjectForAsLongAsItsOwnersDo) {
    Finalised finalised;
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    finalised.watch(object);
    {
        // adopt takes the reference from g_object_new and share adds a second one, so the object
        // lives until both are let go.
        GRef<GObject> adopted = GRef<GObject>::adopt(object);
        GRef<GObject> shared = GRef<GObject>::share(object);
        adopted.reset();
        EXPECT_EQ(finalised.count, 0);  // the shared reference still holds it
        GRef<GObject> moved = std::move(shared);
        EXPECT_FALSE(shared);
        EXPECT_EQ(moved.get(), object);
        // Assigning over a wrapper releases what it held.
        moved = GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        EXPECT_EQ(finalised.count, 1);
        finalised.watch(moved.get());
    }
    // Leaving the scope releases the second object, the only one still held.
    EXPECT_EQ(finalised.count, 2);
}

TEST(GRef, ReleasesABoxedValueByItsOwnFunction) {
    bool freed = false;
    GBytes* bytes = g_bytes_new_with_free_func(
        "abc", 3, [](gpointer flag) { *static_cast<bool*>(flag) = true; }, &freed);
    {
        // adopt plus two shares make three references; the free function sets the flag only once
        // the last one is released, after the move and the end of the scope.
        const GRef<GBytes> first = GRef<GBytes>::adopt(bytes);
        const GRef<GBytes> second = GRef<GBytes>::share(bytes);
        GRef<GBytes> moved_out = GRef<GBytes>::share(second.get());
        GRef<GBytes> moved_in;
        moved_in = std::move(moved_out);
    }
    EXPECT_TRUE(freed);
}

TEST(GRef, HandsItsReferenceOverWithoutReleasingIt) {
    Finalised finalised;
    GRef<GObject> owner = GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    finalised.watch(owner.get());
    // release empties the wrapper and gives its reference to the caller, so the reset after it has
    // nothing to drop.
    GObject* taken = owner.release();
    owner.reset();
    EXPECT_FALSE(owner);
    EXPECT_EQ(finalised.count, 0);
    g_object_unref(taken);  // the taker's own reference
    EXPECT_EQ(finalised.count, 1);
}

}  // namespace
}  // namespace ulm::shell::gtk
