// BilateralFilterSeparable: the row pass, the column pass, the untouched
// borders and the failure of the work plane.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTesting.h"
#include "ExpcorrFilterTestAccess.h"
#include "FilterTestSupport.h"
#include "SmoothingFilter.h"

namespace {

// Builds low entries of a followed by high entries of b. Step(3, 14, 0, 255) is three zeros and
// then fourteen entries of 255, used as a row or as a column.
std::vector<unsigned char> Step(unsigned long low, unsigned long high, unsigned char a, unsigned char b)
{
    std::vector<unsigned char> row(low, a);
    row.insert(row.end(), high, b);
    return row;
}

TEST(BilateralFilterTest, UniformPlaneStaysUnchanged)
{
    SmoothingFilter f;
    const std::vector<unsigned char> plane(30 * 20, 77);
    EXPECT_EQ(f.Smooth(plane, 30, 20), plane);
}

TEST(BilateralFilterTest, LinearRampsStayUnchanged)
{
    SmoothingFilter f;
    const unsigned long width = 24, rows = 20;
    std::vector<unsigned char> plane(width * rows);
    for (unsigned long y = 0; y < rows; ++y) {
        for (unsigned long x = 0; x < width; ++x) {
            // On a ramp, neighbours at equal distance differ by the same amount in opposite
            // directions and get equal weights, so they cancel. The largest value is 5 * 23 + 3 *
            // 19 = 172, which fits a byte; a wrap would break the ramp.
            plane[y * width + x] = static_cast<unsigned char>(5 * x + 3 * y);
        }
    }
    EXPECT_EQ(f.Smooth(plane, width, rows), plane);
    std::vector<unsigned char> steep(width);
    for (unsigned long x = 0; x < width; ++x) {
        steep[x] = static_cast<unsigned char>(10 * x);
    }
    EXPECT_EQ(f.Smooth(steep, width, 1), steep);
}

TEST(BilateralFilterTest, StepFrom0To255MovesEachSideByAFewLevels)
{
    SmoothingFilter f;
    // At x = 11 the window holds five zeros of weight 1000 and four 255s of weight 30: 4 * 30 *
    // 255 / 5120 = 5.98, cut to 5. At x = 12 the sides swap: 5000 * 255 / 5120 = 249.02. The four
    // pixels at each end are copied.
    const std::vector<unsigned char> expected = {0,   0,   0,   0,   0,   0,   0,   0,   0,   2,   3,   5,
                                                 249, 251, 252, 254, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(f.Smooth(Step(12, 12, 0, 255), 24, 1), expected);
}

TEST(BilateralFilterTest, StepFrom10To60)
{
    SmoothingFilter f;
    const std::vector<unsigned char> out = f.Smooth(Step(12, 12, 10, 60), 24, 1);
    // The sum is 5 * 10 * 1000 + 4 * 60 * 333 = 129920 and the weights add up to 6332, so the
    // quotient 20.5 is cut to 20.
    EXPECT_EQ(out[11], 20);  // five taps of 10 at 1000, four of 60 at 333
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[23], 60);
}

TEST(BilateralFilterTest, NarrowAndShortPlanesAreCopied)
{
    SmoothingFilter f;
    // A size of 9 belongs here although one full window would fit: a pass starts at ten pixels or
    // ten rows.
    for (unsigned long width : {1ul, 8ul, 9ul}) {
        for (unsigned long rows : {1ul, 5ul, 9ul}) {
            const std::vector<unsigned char> plane =
                RandomBytes(width * rows, static_cast<std::uint32_t>(width * rows));
            EXPECT_EQ(f.Smooth(plane, width, rows), plane) << width << " x " << rows;
        }
    }
}

TEST(BilateralFilterTest, WidthTenSmoothsTwoPixelsOfEachRow)
{
    SmoothingFilter f;
    std::vector<unsigned char> plane;
    for (int y = 0; y < 3; ++y) {
        const std::vector<unsigned char> row = Step(5, 5, 0, 255);
        plane.insert(plane.end(), row.begin(), row.end());
    }
    // Three rows: no column pass. x = 4 and 5 are the only full windows.
    const std::vector<unsigned char> expectedRow = {0, 0, 0, 0, 5, 249, 255, 255, 255, 255};
    std::vector<unsigned char> expected;
    for (int y = 0; y < 3; ++y) {
        expected.insert(expected.end(), expectedRow.begin(), expectedRow.end());
    }
    EXPECT_EQ(f.Smooth(plane, 10, 3), expected);
}

// Columns of 0, 0, 0, then 255 for rows 3..16, then 0, 0, 0; every row is
// constant, so the row pass leaves it and only the column pass acts.
std::vector<unsigned char> ColumnPlane(unsigned long width, const std::vector<unsigned char>& column)
{
    std::vector<unsigned char> plane;
    // Each column entry becomes one full row of that level.
    for (unsigned char level : column) {
        plane.insert(plane.end(), width, level);
    }
    return plane;
}

TEST(BilateralFilterTest, TwentyRowsAreSmoothedAcrossRowsFourToFifteen)
{
    SmoothingFilter f;
    std::vector<unsigned char> column = Step(3, 14, 0, 255);
    column.insert(column.end(), 3, 0);
    // Rows 3 and 16 lie within four rows of the edge: their windows would
    // leave the plane, so they keep 255 rather than being pulled toward 0.
    std::vector<unsigned char> expectedColumn = {0,   0,   0,   255, 251, 252, 254, 255, 255, 255,
                                                 255, 255, 255, 254, 252, 251, 255, 0,   0,   0};
    EXPECT_EQ(f.Smooth(ColumnPlane(10, column), 10, 20), ColumnPlane(10, expectedColumn));
}

TEST(BilateralFilterTest, NineRowsAreNotSmoothedAcrossRows)
{
    SmoothingFilter f;
    const std::vector<unsigned char> nine = ColumnPlane(12, Step(4, 5, 0, 255));
    EXPECT_EQ(f.Smooth(nine, 12, 9), nine);
    const std::vector<unsigned char> ten = ColumnPlane(12, Step(5, 5, 0, 255));
    const std::vector<unsigned char> out = f.Smooth(ten, 12, 10);
    // Index 4 * 12 is the first pixel of row 4. The column pass reaches the borders of a row too,
    // with the same 5 and 249 as a row of ten pixels.
    EXPECT_EQ(out[4 * 12], 5);
    EXPECT_EQ(out[5 * 12], 249);
}

TEST(BilateralFilterTest, WorkPlaneFailureLeavesTheRowResult)
{
    SmoothingFilter f;
    const std::vector<unsigned char> plane = Step(12, 12, 0, 255);
    // Obtained before the failure is armed, as this call needs the work plane itself.
    const std::vector<unsigned char> rowResult = f.Smooth(plane, 24, 1);  // one row: no column pass
    const long live = EngineTesting::LiveGlobalBlocks();
    std::vector<unsigned char> output(plane.size(), 0xCD);
    EngineTesting::FailGlobalAllocAt(1);
    // Called directly to see the return value. The work plane is requested even for a single row,
    // and the row pass has already filled the output when that request fails.
    EXPECT_EQ(f.access.Bilateral(plane.data(), output.data(), 24, 1), -1);
    EngineTesting::FailGlobalAllocAt(0);
    EXPECT_EQ(output, rowResult);
    EXPECT_EQ(EngineTesting::LiveGlobalBlocks(), live);
}

}  // namespace
