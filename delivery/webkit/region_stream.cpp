/*
 * Defines a private GInputStream subclass whose reads copy bytes from a shared ArchiveFile,
 * starting at a running offset and stopping after a fixed count. NewRegionInputStream builds one
 * and stores a heap-held shared_ptr in the instance, which keeps the file alive while the stream
 * lives. Each read advances offset and shrinks remaining. Close or finalize frees the shared_ptr,
 * and after that every read returns 0, which GIO takes as end of stream.
 */
#include "delivery/webkit/region_stream.h"

#include <algorithm>
#include <exception>

namespace {

using quillora::ArchiveFile;

struct QlRegionStream {
    GInputStream parent;
    std::shared_ptr<const ArchiveFile>* file;  // owned; null once closed
    guint64 offset;
    guint64 remaining;
};

struct QlRegionStreamClass {
    GInputStreamClass parent_class;
};

GType ql_region_stream_get_type();
G_DEFINE_TYPE(QlRegionStream, ql_region_stream, G_TYPE_INPUT_STREAM)

void ql_region_stream_release(QlRegionStream* self) {
    delete self->file;
    self->file = nullptr;
}

gssize ql_region_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* /*cancellable*/,
                             GError** error) {
    auto* self = reinterpret_cast<QlRegionStream*>(stream);
    // Clamps the request to what is left of the region. For example, asking 4096 with 100
    // remaining reads 100, and the next call gets 0.
    const gsize n = static_cast<gsize>(std::min<guint64>(count, self->remaining));
    if (n == 0 || !self->file) return 0;
    try {
        (*self->file)->ReadAt(self->offset, buffer, n);
    } catch (const std::exception& e) {
        // The presentation was cut short or could not be read while running.
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
        return -1;
    }
    self->offset += n;
    self->remaining -= n;
    return static_cast<gssize>(n);
}

gboolean ql_region_stream_close(GInputStream* stream, GCancellable* /*cancellable*/, GError** /*error*/) {
    ql_region_stream_release(reinterpret_cast<QlRegionStream*>(stream));
    return TRUE;
}

void ql_region_stream_finalize(GObject* object) {
    ql_region_stream_release(reinterpret_cast<QlRegionStream*>(object));
    G_OBJECT_CLASS(ql_region_stream_parent_class)->finalize(object);
}

void ql_region_stream_class_init(QlRegionStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ql_region_stream_finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = ql_region_stream_read;
    input->close_fn = ql_region_stream_close;
}

void ql_region_stream_init(QlRegionStream* self) {
    self->file = nullptr;
    self->offset = 0;
    self->remaining = 0;
}

}  // namespace

namespace quillora {

GInputStream* NewRegionInputStream(std::shared_ptr<const ArchiveFile> file, std::uint64_t offset, std::uint64_t size) {
    auto* self = static_cast<QlRegionStream*>(g_object_new(ql_region_stream_get_type(), nullptr));
    self->file = new std::shared_ptr<const ArchiveFile>(std::move(file));
    self->offset = offset;
    self->remaining = size;
    return G_INPUT_STREAM(self);
}

}  // namespace quillora
