// libpng used the plain way, as the yardstick of the host's PNG codec:
//   png_reference save IN.ppm OUT.png   libpng's default save (zlib level 6,
//                                       adaptive filters) of a binary PPM's
//                                       pixels
//   png_reference load IN.png           a plain decode into one buffer
// Prints the CPU time of the step alone in milliseconds (the file's bytes
// are in the page cache; reading the PPM is not counted).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Counts processor time of the whole process, so waiting for the disk is left out. Only the
// difference between two readings is used.
double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

bool ReadPpm(const char* path, unsigned& width, unsigned& height, std::vector<unsigned char>& pixels)
{
    std::FILE* file = std::fopen(path, "rb");
    unsigned maxval = 0;
    // A maxval of 255 means one byte per sample, the only layout read here. fgetc takes exactly
    // the one whitespace byte that ends the header; a space in the fscanf format would also
    // swallow first pixel bytes that happen to be 10 or 32.
    if (!file || std::fscanf(file, "P6 %u %u %u", &width, &height, &maxval) != 3 || maxval != 255 ||
        std::fgetc(file) == EOF) {
        return false;
    }
    pixels.resize(static_cast<std::size_t>(width) * height * 3);
    // A file with fewer pixel bytes than its header promises counts as unreadable.
    const bool read = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
    std::fclose(file);
    return read;
}

int Save(const char* in, const char* out)
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> pixels;
    if (!ReadPpm(in, width, height, pixels)) {
        std::fprintf(stderr, "png_reference: cannot read %s\n", in);
        return 1;
    }
    const double start = CpuMilliseconds();
    std::FILE* file = std::fopen(out, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero and enters
    // the branch. It must therefore stand before the calls that write, and after the null test on
    // `png`, whose jump buffer it uses.
    if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "png_reference: cannot write %s\n", out);
        return 1;
    }
    png_init_io(png, file);
    // No call sets a compression level or filter, so libpng's own defaults are what is measured.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y) {
        png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing the file before the second clock reading counts the flush of buffered output as part
    // of the save.
    std::fclose(file);
    std::printf("%.1f\n", CpuMilliseconds() - start);
    return 0;
}

int Load(const char* in)
{
    const double start = CpuMilliseconds();
    std::FILE* file = std::fopen(in, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "png_reference: cannot read %s\n", in);
        return 1;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // No conversion is requested, so rows keep the file's own layout: 1000 pixels of 16-bit RGB
    // take 6000 bytes. The row size is asked for only after this call.
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // malloc leaves the memory unfilled, where a vector would add the cost of zeroing it to the
    // measured time.
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, pixels + y * rowBytes, nullptr);
    }
    // Reads on to the end of the PNG stream, so the chunks after the pixels are part of the
    // measured work.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    const double elapsed = CpuMilliseconds() - start;
    unsigned sum = 0;
    // Runs after the clock has stopped. One byte in every 4096 goes into the sum, and printing its
    // lowest bit makes the output depend on the decoded pixels; the 0 or 1 is no checksum.
    for (png_size_t i = 0; i < rowBytes * height; i += 4096) {
        sum += pixels[i];
    }
    std::free(pixels);
    std::printf("%.1f %u\n", elapsed, sum & 1);
    return 0;
}

}  // namespace

// Each command needs its exact argument count; anything else prints the usage and returns 2, while
// a failed file returns 1.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "save") == 0) {
        return Save(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        return Load(argv[2]);
    }
    std::fprintf(stderr, "usage: png_reference save IN.ppm OUT.png | load IN.png\n");
    return 2;
}
