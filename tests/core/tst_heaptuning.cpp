#include "host/HeapTuning.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The relay's allocator settings must really reach the C library: a block of a delivery's
// batch size comes from the heap, not from a mapping of its own made and dropped each time.
class tst_HeapTuning : public QObject
{
    Q_OBJECT

private slots:
    void batchSizedBlocksComeFromTheHeap()
    {
#if defined(__GLIBC__)
        HeapTuning::KeepFreedMemory();
        const int mappedBefore = mallinfo2().hblks;
        // Well past the C library's default mapping threshold of 128 KiB.
        void *block = std::malloc(1024 * 1024);
        QVERIFY(block);
        std::memset(block, 1, 1024 * 1024);
        const int mappedDuring = mallinfo2().hblks;
        std::free(block);
        QCOMPARE(mappedDuring, mappedBefore);
#else
        QSKIP("the allocator settings are for the GNU C library");
#endif
    }
};

QTEST_GUILESS_MAIN(tst_HeapTuning)
#include "tst_heaptuning.moc"
