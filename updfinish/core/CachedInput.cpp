/*
 * Serves reads from a fixed set of windows, each holding a copy of one stretch of the input file.
 * view() looks for a window that holds the offset and otherwise has load() refill the least
 * recently used one, which overwrites whatever an earlier view() pointed to there. read() copies
 * through view(), window by window.
 */
#include "CachedInput.h"

#include <algorithm>
#include <cstring>

namespace updfinish {

CachedInput::CachedInput(InputFile& file, std::size_t windows, std::size_t windowSize)
    : m_file(file)
    , m_windowSize(windowSize)
    , m_windows(windows)
{
}

CachedInput::Window* CachedInput::windowHolding(std::uint64_t offset)
{
    for (Window& window : m_windows) {
        if (!window.bytes.empty() && offset >= window.offset && offset - window.offset < window.length) {
            window.lastUse = ++m_clock;
            return &window;
        }
    }
    return nullptr;
}

CachedInput::Window& CachedInput::load(std::uint64_t offset)
{
    // A window not yet filled has lastUse 0, so it is taken before one in use. At least one window
    // must exist, since the minimum is dereferenced.
    Window& oldest = *std::min_element(m_windows.begin(), m_windows.end(),
                                       [](const Window& a, const Window& b) { return a.lastUse < b.lastUse; });
    if (oldest.bytes.empty())
        oldest.bytes.resize(m_windowSize);
    oldest.offset = offset;
    oldest.length = m_file.readAt(offset, oldest.bytes.data(), m_windowSize);
    oldest.lastUse = ++m_clock;
    return oldest;
}

const char* CachedInput::view(std::uint64_t offset, std::size_t wanted, std::size_t& available)
{
    Window* window = windowHolding(offset);
    if (!window)
        window = &load(offset);
    const std::size_t start = std::size_t(std::min<std::uint64_t>(offset - window->offset, window->length));
    available = std::min(wanted, window->length - start);
    return window->bytes.data() + start;
}

std::size_t CachedInput::read(std::uint64_t offset, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // With 64-byte windows and only one loaded, at 0, reading 200 bytes from offset 10 copies
        // 54 from it and fetches the other 146 directly, evicting nothing.
        if (size - done >= m_windowSize && !windowHolding(offset + done))
            return done + m_file.readAt(offset + done, data + done, size - done);
        std::size_t available = 0;
        const char* bytes = view(offset + done, size - done, available);
        if (available == 0)
            break;
        std::memcpy(data + done, bytes, available);
        done += available;
    }
    return done;
}

} // namespace updfinish
