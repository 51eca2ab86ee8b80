// The vector tone stage, for whatever instruction set the processor offers:
// the same bytes as ApplyToneStage (ToneStage.h), the same arguments.
#pragma once

#include <cstddef>
#include <cstdint>

bool FastApplyToneStage(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                        const unsigned char* source, unsigned char* destination, const unsigned char* master,
                        const unsigned char (*channelTables)[256]);
