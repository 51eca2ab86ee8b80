// A synthetic under-exposed interior: a dim room lit by one bright window,
// for trying exposure correction on without a photograph.
#pragma once

#include <vector>

constexpr unsigned kRoomSceneWidth = 960;
constexpr unsigned kRoomSceneHeight = 640;

// Packed 8-bit R G B rows, kRoomSceneWidth x kRoomSceneHeight. The same
// bytes on every run and every platform: the maths is plain IEEE arithmetic
// and square roots (no library transcendentals), the noise a fixed-seed
// xorshift.
std::vector<unsigned char> RenderRoomScene();
