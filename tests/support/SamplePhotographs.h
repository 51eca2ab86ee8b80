// The real photographs the photograph tests run on, from the folder the
// build names (KIV_SAMPLE_DIR); an empty list when the folder is not there,
// for the caller to skip.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ImageFiles.h"

inline std::vector<DecodedImage> LoadSamplePhotographs()
{
    const std::string folder = KIV_SAMPLE_DIR;
    std::vector<DecodedImage> photos;
    for (const char* name : {"astronaut.png", "camera.png", "chelsea.png", "coffee.png", "rocket.jpg"}) {
        DecodedImage photo;
        std::string error;
        if (LoadImageFile(folder + "/" + name, photo, error)) {
            photos.push_back(std::move(photo));
        }
    }
    return photos;
}
