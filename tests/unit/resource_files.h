// The committed binary resources as files: reading them, and decoding the
// icon files' images. Shared by the check of the resources against their
// geometry (resources_test.cpp) and the face reader of the fixture, which
// takes its glyphs from those checked files.
#ifndef ORVANE_TEST_RESOURCE_FILES_H
#define ORVANE_TEST_RESOURCE_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace resfiles {

typedef std::vector<uint8_t> Bytes;

inline Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes generated(const std::string &name)
{
    return readFile(std::string(ORVANE_ROOT) + "/res/generated/" + name);
}

inline unsigned le16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }

inline uint32_t le32(const Bytes &b, size_t at) { return le16(b, at) | uint32_t(le16(b, at + 2)) << 16; }

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

struct IconImage {
    // directory entry
    int width, height, colourCount, planes, bitCount;
    // bitmap header
    uint32_t headerSize;
    int bmWidth, bmHeight, bmPlanes, bmBitCount;
    uint32_t compression;
    std::vector<Rgb> palette;
    std::vector<int> index;         // palette index per pixel, top row first
    std::vector<bool> transparent;  // AND mask bit per pixel, top row first
    Bytes bits;                     // the image's bytes as stored

    Rgb colour(int x, int y) const { return palette.at(index.at(y * width + x)); }
    bool clear(int x, int y) const { return transparent.at(y * width + x); }
};

// Reads an icon file; an empty result or a failed expectation means the
// file is malformed.
inline std::vector<IconImage> readIcon(const Bytes &file)
{
    std::vector<IconImage> images;
    if (file.size() < 6 || le16(file, 0) != 0 || le16(file, 2) != 1) {
        ADD_FAILURE() << "not an icon file";
        return images;
    }
    const unsigned count = le16(file, 4);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * i;
        if (e + 16 > file.size()) {
            ADD_FAILURE() << "directory truncated";
            return {};
        }
        IconImage im;
        im.width = file[e] ? file[e] : 256;
        im.height = file[e + 1] ? file[e + 1] : 256;
        im.colourCount = file[e + 2];
        im.planes = le16(file, e + 4);
        im.bitCount = le16(file, e + 6);
        const uint32_t size = le32(file, e + 8), offset = le32(file, e + 12);
        if (size < 40 || offset + size > file.size()) {
            ADD_FAILURE() << "image " << i << " outside the file";
            return {};
        }
        im.bits.assign(file.begin() + offset, file.begin() + offset + size);
        const Bytes &b = im.bits;
        im.headerSize = le32(b, 0);
        im.bmWidth = int(le32(b, 4));
        im.bmHeight = int(le32(b, 8));
        im.bmPlanes = le16(b, 12);
        im.bmBitCount = le16(b, 14);
        im.compression = le32(b, 16);
        const int bpp = im.bmBitCount, w = im.width, h = im.height;
        if (bpp != 4 && bpp != 8) {
            ADD_FAILURE() << "image " << i << " has " << bpp << " bits per pixel";
            return {};
        }
        const size_t colours = size_t(1) << bpp;
        const size_t colourRow = (w * bpp + 31) / 32 * 4, maskRow = (w + 31) / 32 * 4;
        const size_t pixels = im.headerSize + 4 * colours;
        if (pixels + (colourRow + maskRow) * h != size) {
            ADD_FAILURE() << "image " << i << " has " << size << " bytes, not the size its header gives";
            return {};
        }
        for (size_t c = 0; c < colours; ++c) {
            const size_t p = im.headerSize + 4 * c;
            im.palette.push_back({b[p + 2], b[p + 1], b[p]});
        }
        im.index.resize(w * h);
        im.transparent.resize(w * h);
        for (int y = 0; y < h; ++y) {
            // rows are stored bottom-up
            const size_t row = pixels + colourRow * (h - 1 - y);
            const size_t mrow = pixels + colourRow * h + maskRow * (h - 1 - y);
            for (int x = 0; x < w; ++x) {
                im.index[y * w + x] = bpp == 8 ? b[row + x] : (b[row + x / 2] >> (x % 2 ? 0 : 4)) & 15;
                im.transparent[y * w + x] = (b[mrow + x / 8] >> (7 - x % 8)) & 1;
            }
        }
        images.push_back(im);
    }
    return images;
}

}  // namespace resfiles

#endif
