// Writes the bundled sample image: make_sample OUTPUT.png
#include <cstdio>
#include <string>

#include "ImageFiles.h"
#include "RoomScene.h"

// Renders the room scene in memory and saves it as packed RGB rows without padding. The exit code
// is 2 for a wrong argument count, 1 for a failed save.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.png\n");
        return 2;
    }
    const std::vector<unsigned char> pixels = RenderRoomScene();
    std::string error;
    if (!SaveImageFile(argv[1], pixels.data(), kRoomSceneWidth, kRoomSceneHeight, kRoomSceneWidth * 3, IF_RGB24, 0,
                       error)) {
        std::fprintf(stderr, "make_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
