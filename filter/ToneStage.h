// The tone stage of Apply: every colour byte through its channel's tone
// table and then the master table, written to the same position.
#pragma once

#include <cstddef>
#include <cstdint>

struct ToneStageLoops {
    // `channelTables` null: master table only. Otherwise a colour byte x of
    // channel c becomes master[channelTables[c][x]]; gray never uses them.
    // Bytes beyond the `width` pixels of a row are not written. false, with
    // nothing written, for a format code outside 0..5.
    bool (*apply)(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                  const unsigned char* source, unsigned char* destination, const unsigned char* master,
                  const unsigned char (*channelTables)[256]);
};

// The reference: one table lookup per byte.
const ToneStageLoops& PlainToneStageLoops();

// The plain loops or the faster ones (FilterPathChoice.h); both give the same bytes.
const ToneStageLoops& ChooseToneStageLoops();
