#include "delivery/webkit/region_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

struct QlRegionStream {
    GInputStream parent;
    int fd;
    guint64 offset;
    guint64 remaining;
};

struct QlRegionStreamClass {
    GInputStreamClass parent_class;
};

GType ql_region_stream_get_type();
G_DEFINE_TYPE(QlRegionStream, ql_region_stream, G_TYPE_INPUT_STREAM)

gssize ql_region_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* /*cancellable*/,
                             GError** error) {
    auto* self = reinterpret_cast<QlRegionStream*>(stream);
    const gsize n = static_cast<gsize>(std::min<guint64>(count, self->remaining));
    if (n == 0) return 0;
    ssize_t got;
    do {
        got = ::pread(self->fd, buffer, n, static_cast<off_t>(self->offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno), "%s", g_strerror(errno));
        return -1;
    }
    // A file cut short ends the stream early rather than looping forever.
    if (got == 0) self->remaining = 0;
    self->offset += static_cast<guint64>(got);
    self->remaining -= std::min<guint64>(self->remaining, static_cast<guint64>(got));
    return got;
}

gboolean ql_region_stream_close(GInputStream* stream, GCancellable* /*cancellable*/, GError** /*error*/) {
    auto* self = reinterpret_cast<QlRegionStream*>(stream);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

void ql_region_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<QlRegionStream*>(object);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    G_OBJECT_CLASS(ql_region_stream_parent_class)->finalize(object);
}

void ql_region_stream_class_init(QlRegionStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ql_region_stream_finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = ql_region_stream_read;
    input->close_fn = ql_region_stream_close;
}

void ql_region_stream_init(QlRegionStream* self) {
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
}

}  // namespace

namespace quillora {

GInputStream* NewRegionInputStream(const std::string& path, std::uint64_t offset, std::uint64_t size, GError** error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno), "无法打开文件 %s", path.c_str());
        return nullptr;
    }
    auto* self = static_cast<QlRegionStream*>(g_object_new(ql_region_stream_get_type(), nullptr));
    self->fd = fd;
    self->offset = offset;
    self->remaining = size;
    return G_INPUT_STREAM(self);
}

}  // namespace quillora
