#include "StreamingWhitener.h"

#include "SignatureFile.h"

#include <png.h>

#include <csetjmp>

namespace {

// Fast enough to keep up with one packet per poll tick; the file stays small
// because a signature is mostly flat white rows.
constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;
constexpr png_byte kOpaque = 255;
constexpr png_byte kWhite = 255;

} // namespace

struct StreamingWhitener::Pipeline
{
    Pipeline();
    ~Pipeline()
    {
        png_destroy_read_struct(&reader, &readInfo, nullptr);
        png_destroy_write_struct(&writer, &writeInfo);
    }

    std::jmp_buf failure;
    png_structp reader = nullptr;
    png_infop readInfo = nullptr;
    png_structp writer = nullptr;
    png_infop writeInfo = nullptr;
    int pixelBytes = 0;
    png_uint_32 width = 0;
    bool failed = false;
    bool complete = false;
    QByteArray output;
};

namespace {

using Pipeline = StreamingWhitener::Pipeline;

Pipeline* pipelineOf(png_structp png)
{
    return static_cast<Pipeline*>(png_get_progressive_ptr(png));
}

[[noreturn]] void onError(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<Pipeline*>(png_get_error_ptr(png))->failure, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

void appendOutput(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<Pipeline*>(png_get_io_ptr(png))->output.append(reinterpret_cast<const char*>(data), int(length));
}

void flushOutput(png_structp)
{
}

void whitenRow(png_bytep row, png_uint_32 width, int pixelBytes)
{
    const QRgb background = signatureimage::kPadBackground;
    for (png_uint_32 x = 0; x < width; ++x, row += pixelBytes) {
        if (row[0] == qRed(background) && row[1] == qGreen(background) && row[2] == qBlue(background)
            && (pixelBytes == kRgbBytes || row[3] == kOpaque)) {
            row[0] = row[1] = row[2] = kWhite;
            if (pixelBytes == kRgbaBytes)
                row[3] = kOpaque;
        }
    }
}

void onHeader(png_structp png, png_infop info)
{
    Pipeline* p = pipelineOf(png);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    const bool streamable = bitDepth == 8 && interlace == PNG_INTERLACE_NONE
                            && (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA)
                            && !png_get_valid(png, info, PNG_INFO_tRNS);
    if (!streamable || !signatureimage::fitsPadScreen(QSize(int(width), int(height))))
        png_error(png, "left to the whole-file path");
    p->width = width;
    p->pixelBytes = colourType == PNG_COLOR_TYPE_RGB ? kRgbBytes : kRgbaBytes;
    png_start_read_image(png);

    p->writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, p, onError, onWarning);
    p->writeInfo = p->writer ? png_create_info_struct(p->writer) : nullptr;
    if (!p->writeInfo)
        png_error(png, "out of memory");
    png_set_write_fn(p->writer, p, appendOutput, flushOutput);
    // A signature is flat paper with thin antialiased strokes: unfiltered rows
    // deflate smaller, and skipping the per-row filter search keeps each
    // packet's work well inside a poll tick.
    png_set_filter(p->writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(p->writer, p->writeInfo, width, height, bitDepth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p->writer, p->writeInfo);
}

void onRow(png_structp png, png_bytep row, png_uint_32, int)
{
    Pipeline* p = pipelineOf(png);
    if (!row)
        return;
    whitenRow(row, p->width, p->pixelBytes);
    png_write_row(p->writer, row);
}

void onEnd(png_structp png, png_infop)
{
    Pipeline* p = pipelineOf(png);
    png_write_end(p->writer, nullptr);
    p->complete = true;
}

} // namespace

StreamingWhitener::Pipeline::Pipeline()
{
    reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    readInfo = reader ? png_create_info_struct(reader) : nullptr;
    if (readInfo)
        png_set_progressive_read_fn(reader, this, onHeader, onRow, onEnd);
    else
        failed = true;
}

namespace {

// Bytes after the end chunk are filler and are not looked at.
void process(Pipeline* p, QByteArray& bytes)
{
    if (p->failed || p->complete)
        return;
    if (setjmp(p->failure)) {
        p->failed = true;
        return;
    }
    png_process_data(p->reader, p->readInfo, reinterpret_cast<png_bytep>(bytes.data()), png_size_t(bytes.size()));
}

} // namespace

StreamingWhitener::StreamingWhitener() = default;

StreamingWhitener::~StreamingWhitener()
{
    stop();
}

void StreamingWhitener::start()
{
    stop();
    m_pending.clear();
    m_closed = false;
    m_result.clear();
    m_worker = std::thread([this] { run(); });
}

void StreamingWhitener::feed(const char* data, int size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending << QByteArray(data, size);
    }
    m_wake.notify_one();
}

QByteArray StreamingWhitener::finish()
{
    stop();
    return m_result;
}

void StreamingWhitener::stop()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void StreamingWhitener::run()
{
    Pipeline pipeline;
    for (;;) {
        QByteArrayList chunks;
        bool closed = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closed || !m_pending.isEmpty(); });
            chunks.swap(m_pending);
            closed = m_closed;
        }
        for (QByteArray& chunk : chunks)
            process(&pipeline, chunk);
        if (closed)
            break;
    }
    if (pipeline.complete && !pipeline.failed)
        m_result = pipeline.output;
}
