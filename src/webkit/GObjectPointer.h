#pragma once

#include <glib-object.h>
#include <memory>

namespace sorvanite {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One strong reference to a GObject, dropped when the pointer goes.
template<typename T>
using GObjectPointer = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference that was just returned to us; sinks a floating one first.
template<typename T>
GObjectPointer<T> adoptGObject(T* object)
{
    if (object && g_object_is_floating(object))
        g_object_ref_sink(object);
    return GObjectPointer<T>(object);
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPointer = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

using GBytesPointer = std::unique_ptr<GBytes, GBytesUnref>;

} // namespace sorvanite
