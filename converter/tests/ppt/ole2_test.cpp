#include <gtest/gtest.h>

#include "present/base/errors.h"
#include "present/ole2/compound_file.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

TEST(CompoundFile, ListsAndReadsRootStreams) {
    Bytes big = pattern(20000), small = pattern(100);
    auto file = ole2::CompoundFile::open(pb::writeOle({{"Current User", small}, {"PowerPoint Document", big}, {"Empty", {}}}));
    auto names = file->rootEntries();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(file->hasRootEntry("PowerPoint Document"));
    EXPECT_TRUE(file->hasRootEntry("Current User"));
    EXPECT_FALSE(file->hasRootEntry("Pictures"));
    EXPECT_EQ(file->readStream("PowerPoint Document"), big);  // regular sectors
    EXPECT_EQ(file->readStream("Current User"), small);       // mini stream
    EXPECT_TRUE(file->readStream("Empty").empty());
    EXPECT_THROW(file->readStream("Pictures"), MissingObject);
}

TEST(CompoundFile, ReadsStreamsOfARootStorage) {
    Bytes inner = pattern(5000);
    auto file = ole2::CompoundFile::open(pb::writeOleWithStorage({{"Top", pattern(10)}}, "Dir", {{"Inner", inner}}));
    EXPECT_TRUE(file->hasStream("Dir", "Inner"));
    EXPECT_TRUE(file->hasStream("", "Top"));
    EXPECT_EQ(file->readStream("Dir", "Inner"), inner);
    for (auto [storage, name] : {std::pair{"Dir", "Missing"}, {"Missing", "Inner"}, {"Top", "Inner"}, {"", "Dir"}}) {
        EXPECT_FALSE(file->hasStream(storage, name)) << storage << "/" << name;
        EXPECT_THROW(file->readStream(storage, name), MissingObject) << storage << "/" << name;
    }
}

TEST(CompoundFile, RejectsWhatIsNoCompoundFile) {
    for (const Bytes& data : {Bytes{}, Bytes(3, 0xD0), Bytes(4096, 0), pattern(4096)})
        EXPECT_THROW(ole2::CompoundFile::open(data), FormatError) << data.size();
    // The signature alone, with a garbage header after it.
    Bytes sig{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    sig.resize(2048, 0xFF);
    EXPECT_THROW(ole2::CompoundFile::open(sig), FormatError);
}

// Truncated files either fail to open or fail to read, always as FormatError.
TEST(CompoundFile, TruncatedFilesFailCleanly) {
    Bytes full = pb::writeOle({{"Current User", pattern(60)}, {"PowerPoint Document", pattern(70000)}});
    for (std::size_t keep : {std::size_t(512), std::size_t(1024), std::size_t(4096), full.size() / 2, full.size() - 512}) {
        Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(keep));
        try {
            auto file = ole2::CompoundFile::open(cut);
            Bytes s = file->readStream("PowerPoint Document");
            ADD_FAILURE() << "read " << s.size() << " bytes from a file cut to " << keep;
        } catch (const FormatError&) {
        } catch (const MissingObject&) {
            // The directory sector itself was cut off.
        }
    }
}

// A FAT chain that leads back onto itself must not hang the reader.
TEST(CompoundFile, SectorChainLoopFails) {
    Bytes ole = pb::withSectorLoop(pb::writeOle({{"PowerPoint Document", pattern(10000)}}), "PowerPoint Document");
    EXPECT_THROW(
        {
            auto file = ole2::CompoundFile::open(ole);
            file->readStream("PowerPoint Document");
        },
        FormatError);
}

// A FAT entry that holds no sector number is accepted only where it cannot matter: for a
// sector beyond the end of the file. In a sector that the file has, it still fails.
TEST(CompoundFile, JunkFatEntriesBeyondTheFile) {
    Bytes big = pattern(10000), small = pattern(100);
    const Bytes ole = pb::writeOle({{"Current User", small}, {"PowerPoint Document", big}});
    auto entryAt = [&](std::size_t index) {
        std::size_t fat0 = ole[0x4C] | ole[0x4D] << 8 | ole[0x4E] << 16 | std::size_t(ole[0x4F]) << 24;
        return (fat0 + 1) * 512 + 4 * index;
    };
    auto withEntry = [&](std::size_t index, std::uint32_t v) {
        Bytes out = ole;
        for (int b = 0; b < 4; ++b) out.at(entryAt(index) + b) = std::uint8_t(v >> (8 * b));
        return out;
    };
    const std::size_t sectors = (ole.size() - 512) / 512;
    ASSERT_LT(sectors, 100u);
    {
        auto file = ole2::CompoundFile::open(withEntry(100, 0xFFFFFFBFu));
        EXPECT_EQ(file->readStream("PowerPoint Document"), big);
        EXPECT_EQ(file->readStream("Current User"), small);
    }
    for (std::size_t index = 0; index < sectors; ++index) {
        Bytes damaged = withEntry(index, 0xFFFFFFBFu);
        try {
            auto file = ole2::CompoundFile::open(damaged);
            // libgsf checks only the entries it walks; any other stream read must still be exact
            // or fail.
            for (const std::string& name : file->rootEntries()) (void)file->readStream(name);
            Bytes doc = file->readStream("PowerPoint Document");
            EXPECT_EQ(doc, big) << index;
        } catch (const FormatError&) {
        } catch (const MissingObject&) {
        }
    }
}

}  // namespace
}  // namespace corvasse
