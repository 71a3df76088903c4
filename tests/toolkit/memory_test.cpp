#include "tests/support/testsupport.h"
#include "toolkit/memory.h"

#include <QTest>

#include <cstdlib>
#include <cstring>

using namespace torvane;

namespace {

constexpr std::size_t megabyte = 1 << 20;

// Seen from outside, so that the compiler keeps every allocation the test makes.
void *volatile lastBuffer = nullptr;

// Writes every byte, so that the buffer is resident.
void *touched(std::size_t size)
{
    void *buffer = std::malloc(size);
    if (buffer)
        std::memset(buffer, 1, size);
    lastBuffer = buffer;
    return buffer;
}

} // namespace

class MemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A screen's pixels go back to the system when it closes, even after a larger picture
    // was freed (which, left alone, sends later buffers into the heap for good).
    void freedLargeBufferLeavesTheProcess()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer brings its own allocator");
#endif
        // Sizes the C library would decide on its own, and larger than any hole in this
        // process's heap, which a request is served from first.
        std::free(touched(30 * megabyte));
        toolkit::returnLargeBuffersWhenFreed();

        void *pixels = touched(24 * megabyte);
        QVERIFY(pixels);
        const qint64 open = toolkit::residentBytes();
        std::free(pixels);
        QVERIFY2(open - toolkit::residentBytes() > qint64(20 * megabyte),
            "the freed buffer stays resident");
    }
};

TORVANE_TEST(MemoryTest);

#include "memory_test.moc"
