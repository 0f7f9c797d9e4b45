// Scan conversion of one convex polygon into the device's span list.
//
// Two forms: the SSE form works in float, interpolates all eight colour
// bytes with saturating 16-bit words and carries normals; the x87 form
// works in extended precision, interpolates colour bytes 0-2 and 4-6 with
// sums held in 0..0x7FFF and ignores normals. Both clip the polygon to the
// rectangle first (y, then x), turn the corners into 16.16 values and walk
// the two vertex chains down from the topmost corner, one row at a time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/heap/heap.h"
#include "base/system/processor.h"
#include "raster/e3d_device.h"

namespace {

// Corners kept on the stack; longer polygons take their working storage
// from the global heap for the one call.
constexpr u32 kStackCorners = 16;

// A corner while clipping: position, colour pair (bytes B, G, R, A twice)
// and the normal.
struct ClipCorner {
    // Pixel units, with whole numbers on the pixel borders.
    float x;
    float y;
    u8 colours[8];
    float normal[4];
};

// The working storage of one call: the input corners and room for the two
// clipping passes (each may double the count), then the corners in 16.16.
// Short polygons keep it on the stack.
template <class Fixed>
class WorkStorage {
public:
    explicit WorkStorage(u32 count) {
        // Seven corners per input corner cover the input (n), the first pass (2n) and the second
        // (4n). A polygon of 16 corners thus just fits the 112 local ones.
        if (count <= kStackCorners) {
            corners_ = localCorners_;
            fixed_ = localFixed_;
            return;
        }
        const u64 cornerBytes = u64{count} * 7 * sizeof(ClipCorner);
        const u64 fixedBytes = u64{count} * 4 * sizeof(Fixed);
        const u64 bytes = cornerBytes + fixedBytes;
        // Where size_t has 32 bits the 64-bit byte count may not fit it. The pointers then stay
        // null, as they do when the heap has no room, and Convert gives up.
        if (bytes > std::numeric_limits<std::size_t>::max())
            return;
        heapBlock_ = nbxHeapAllocate(nullptr, static_cast<std::size_t>(bytes), 0);
        if (heapBlock_ == nullptr)
            return;
        corners_ = static_cast<ClipCorner*>(heapBlock_);
        // The fixed corners follow the clip corners in the same block, so there is a single block
        // to free.
        fixed_ = reinterpret_cast<Fixed*>(static_cast<u8*>(heapBlock_) + cornerBytes);
    }
    ~WorkStorage() {
        if (heapBlock_ != nullptr)
            nbxHeapFree(nullptr, heapBlock_, 0);
    }
    // A copy would free the heap block twice, or point into the local arrays of another object.
    WorkStorage(const WorkStorage&) = delete;
    WorkStorage& operator=(const WorkStorage&) = delete;

    ClipCorner* Corners() const { return corners_; }
    Fixed* FixedCorners() const { return fixed_; }

private:
    ClipCorner localCorners_[kStackCorners * 7];
    Fixed localFixed_[kStackCorners * 4];
    ClipCorner* corners_ = nullptr;
    Fixed* fixed_ = nullptr;
    void* heapBlock_ = nullptr;
};

// The behaviour that differs between the two forms.
struct SseForm {
    using Real = float;
    static constexpr bool kNormals = true;
    static constexpr bool kAllColourBytes = true;
    // When both ends of a row fall on the same x, this decides which walker's colours go to the
    // left end.
    static constexpr bool kLeftOnTieIsA = true;
};

struct X87Form {
    using Real = long double;
    static constexpr bool kNormals = false;
    static constexpr bool kAllColourBytes = false;
    static constexpr bool kLeftOnTieIsA = false;
};

// Bytes 3 and 7 are the fourth channel of each colour word; the x87 form leaves them out.
constexpr bool InterpolatedByte(int channel, bool all) {
    return all || (channel != 3 && channel != 7);
}

template <class Real>
i64 RoundToI64(Real value) {
    // Held far inside the i64 range: every value here comes from clipped
    // coordinates, the bounds only keep odd rounding errors defined.
    constexpr Real kLimit = Real(1) * 4611686018427387904.0L;  // 2^62
    if (!(value == value))
        return 0;
    value = std::clamp(value, -kLimit, kLimit);
    return static_cast<i64>(std::nearbyint(value));
}

// Held to +-40000 before the conversion, so the cast is defined for any input, then cut to the
// 16-bit range. A normal component of 32768 becomes 32767, and NaN becomes 0.
template <class Real>
i16 SaturateI16(Real value) {
    if (!(value == value))
        return 0;
    const Real rounded = std::nearbyint(std::clamp(value, Real(-40000), Real(40000)));
    return static_cast<i16>(std::clamp<i64>(static_cast<i64>(rounded), -32768, 32767));
}

i32 SaturateWord(i32 value) {
    return std::clamp(value, -32768, 32767);
}

// Drops the 7 fraction bits: 6400 gives 50. Values that interpolation pushed below zero come out
// as 0.
u8 ColourByte(i32 channel) {
    return static_cast<u8>(std::clamp(channel >> 7, 0, 255));
}

// Converts one polygon for one of the two forms. UseFixedStorage has to be called before Run, and
// the storage must outlive the object. The walk follows the whole frame but writes only the asked
// rows, so a frame drawn in bands gets the same spans as one drawn at once.
template <class Form>
class PolygonScan {
public:
    using Real = typename Form::Real;

    // `clip` bounds the polygon (its rows are the frame's); only the rows
    // rowTop..rowBottom inside them are written.
    PolygonScan(E3DSpanList* list, const ZGLRect& clip, i32 rowTop, i32 rowBottom, bool colours,
                bool normals)
        : list_(list),
          clip_(clip),
          rowTop_(rowTop),
          rowBottom_(rowBottom),
          haveColours_(colours),
          writeNormals_(normals && Form::kNormals) {}

    // Clips `count` corners at `in` (scratch after them) and converts them;
    // returns the list or null.
    E3DSpanList* Run(ClipCorner* in, u32 count) {
        frameFirstRow_ = kE3DEmptySpanList;
        ClipCorner* pass1 = in + count;
        // The upper bound is bottom + 1 because the last row reaches down to that line. Clipping y
        // first leaves fewer corners for the x pass when much of the polygon lies above or below.
        const u32 count1 = ClipPass(in, count, pass1, 1, clip_.top, clip_.bottom + 1);
        // Fewer than three corners enclose no area, so the polygon is outside the rectangle.
        if (count1 < 3)
            return nullptr;
        ClipCorner* pass2 = pass1 + count1;
        const u32 count2 = ClipPass(pass1, count1, pass2, 0, clip_.left, clip_.right + 1);
        if (count2 < 3)
            return nullptr;
        corners_ = pass2;
        count_ = count2;
        return Walk();
    }

private:
    // A walker going down one vertex chain.
    struct Walker {
        u32 current = 0;  // the vertex its edge ends at
        Real x = 0;       // 16.16 units
        Real xStep = 0;
        i32 colour[8] = {};  // 7 fraction bits
        i32 colourStep[8] = {};
        Real normal[4] = {};  // 16384 = 1.0
        Real normalStep[4] = {};
        // Rows still to be emitted on this edge; at zero the walker must move on.
        i64 rows = 0;
    };

    enum class Advance { Edge, Ended };

    // One Sutherland-Hodgman pass over the coordinate `axis` (0 x, 1 y)
    // against [low, high].
    u32 ClipPass(const ClipCorner* in, u32 count, ClipCorner* out, int axis, i32 low, i32 high) {
        const Real lowBound = Real(low);
        const Real highBound = Real(high);
        auto code = [&](const ClipCorner& c) {
            const Real v = Coordinate(c, axis);
            // A coordinate exactly on a bound counts as inside, so corners that already lie on the
            // border are kept as they are.
            return v < lowBound ? -1 : (v > highBound ? 1 : 0);
        };
        u32 produced = 0;
        // Starting from the last corner handles the closing edge first. The count must not be
        // zero.
        const ClipCorner* previous = &in[count - 1];
        int previousCode = code(*previous);
        for (u32 i = 0; i < count; ++i) {
            const ClipCorner* current = &in[i];
            const int currentCode = code(*current);
            if (previousCode == 0 && currentCode == 0) {
                out[produced++] = *current;
            } else if (previousCode != 0 && currentCode == 0) {
                out[produced++] =
                    Crossing(*previous, *current, axis, previousCode < 0 ? low : high);
                out[produced++] = *current;
            } else if (previousCode == 0) {
                // Leaving the rectangle yields just the crossing; the outside corner itself is
                // dropped.
                out[produced++] = Crossing(*previous, *current, axis, currentCode < 0 ? low : high);
            } else if (previousCode != currentCode) {
                // The edge jumps from one outside to the other, so both crossings are needed. With
                // bounds 0 and 10, an edge from -5 to 15 gives a corner at 0 and then one at 10.
                // An edge that stays on one side gives none.
                out[produced++] =
                    Crossing(*previous, *current, axis, previousCode < 0 ? low : high);
                out[produced++] = Crossing(*previous, *current, axis, currentCode < 0 ? low : high);
            }
            previous = current;
            previousCode = currentCode;
        }
        return produced;
    }

    static Real Coordinate(const ClipCorner& c, int axis) { return Real(axis == 0 ? c.x : c.y); }

    // The point of the edge previous -> current on the line `bound`.
    ClipCorner Crossing(const ClipCorner& previous, const ClipCorner& current, int axis,
                        i32 bound) const {
        ClipCorner out;
        const Real from = Coordinate(previous, axis);
        const Real span = Coordinate(current, axis) - from;
        // The span cannot be zero here, since the two corners lie on different sides of the bound
        // or one of them is inside.
        Real t = (Real(bound) - from) / span;
        // Coordinates near the float limit can overflow the difference; the
        // crossing of such an edge is worked out in double.
        const bool wide = !std::isfinite(span);
        double tWide = 0;
        if (wide) {
            tWide = (double(bound) - double(Coordinate(previous, axis))) /
                    (double(Coordinate(current, axis)) - double(Coordinate(previous, axis)));
            t = Real(tWide);
        }
        auto lerp = [&](float a, float b) {
            if (wide)
                return float(double(a) + (double(b) - double(a)) * tWide);
            const Real d = Real(b) - Real(a);
            // The other coordinate can overflow on its own even when the clipped one does not, so
            // it has its own fallback to double.
            if (!std::isfinite(d))
                return float(double(a) + (double(b) - double(a)) * double(t));
            return float(Real(a) + d * t);
        };
        if (axis == 0) {
            // The clipped coordinate is set to the bound itself and not interpolated, so rounding
            // cannot put the new corner outside again.
            out.x = float(bound);
            out.y = lerp(previous.y, current.y);
        } else {
            out.y = float(bound);
            out.x = lerp(previous.x, current.x);
        }
        for (int k = 0; k < 4; ++k)
            out.normal[k] = lerp(previous.normal[k], current.normal[k]);
        const int shift = Form::kAllColourBytes ? 7 : 8;
        // Colours use a whole-number weight with 7 or 8 bits. For t = 0.25 between 100 and 200 the
        // SSE form has weight 32, and (100 * 32) >> 7 = 25 gives 125; the x87 form reaches the
        // same with weight 64.
        const i32 weight = static_cast<i32>(std::nearbyint(t * Real(1 << shift)));
        for (int k = 0; k < 8; ++k) {
            if (!haveColours_ || !InterpolatedByte(k, Form::kAllColourBytes)) {
                // Bytes that are not interpolated are simply taken from the previous corner.
                out.colours[k] = previous.colours[k];
                continue;
            }
            const i32 p = previous.colours[k];
            const i32 d = i32{current.colours[k]} - p;
            out.colours[k] = static_cast<u8>(std::clamp(p + ((d * weight) >> shift), 0, 255));
        }
        return out;
    }

    // A corner in 16.16 with its normal scaled to 16384.
    struct Fixed {
        i64 x;
        i64 y;
        i32 colour[8];  // byte values
        Real normal[4];
    };

    const Fixed& Corner(u32 i) const { return fixed_[i]; }
    // Neighbour of a corner with wrap-around. The two walkers use opposite directions and so go
    // down opposite sides of the polygon.
    u32 Next(u32 i, int direction) const {
        if (direction > 0)
            return i + 1 == count_ ? 0 : i + 1;
        return i == 0 ? count_ - 1 : i - 1;
    }

    // Places the walker on a corner with no movement. It leaves rows alone, which only StartEdge
    // sets.
    void SetStart(Walker& w, u32 index) const {
        const Fixed& c = Corner(index);
        w.current = index;
        w.x = Real(c.x);
        w.xStep = 0;
        for (int k = 0; k < 8; ++k) {
            w.colour[k] = c.colour[k] << 7;
            w.colourStep[k] = 0;
        }
        for (int k = 0; k < 4; ++k) {
            w.normal[k] = c.normal[k];
            w.normalStep[k] = 0;
        }
    }

    // Sets the walker on the edge from S to E, E lying in row r or below.
    void StartEdge(Walker& w, const Fixed& s, const Fixed& e, i64 rowOfE, i64 row) const {
        const i64 f = s.y & 0xFFFF;
        const Real dy = Real(e.y) - Real(s.y);
        const Real dx = Real(e.x) - Real(s.x);
        // The distance from S down to the last 1/65536 before the next row begins. Each row is
        // thus sampled just above its top line; for S.y = 10.25 the lead is 0xBFFF, about three
        // quarters of a row.
        const Real lead = Real(0xFFFF - f);
        if (rowOfE == row) {
            // The edge serves a single row, so its point is found directly. The sample line lies
            // above E, which keeps t below 1 and x between the corners; a slope per row could
            // become huge for an edge of very little height.
            const Real t = lead / dy;
            w.x = Real(s.x) + dx * t;
            w.xStep = 0;
            const i32 weight = static_cast<i32>(std::nearbyint(t * Real(128)));
            for (int k = 0; k < 8; ++k) {
                w.colour[k] = (s.colour[k] << 7) + (e.colour[k] - s.colour[k]) * weight;
                w.colourStep[k] = 0;
            }
            for (int k = 0; k < 4; ++k) {
                w.normal[k] = s.normal[k] + (e.normal[k] - s.normal[k]) * t;
                w.normalStep[k] = 0;
            }
            w.rows = 1;
            return;
        }
        const Real slope = dx / dy;
        // Slope per whole row. An edge going 2 pixels right per row steps 131072, and with a lead
        // of 0xBFFF it starts 98302 units, about 1.5 pixels, right of S.
        w.xStep = slope * Real(65536);
        w.x = Real(s.x) + slope * lead;
        const Real rowsOfEdge = dy / Real(65536);
        for (int k = 0; k < 4; ++k) {
            w.normalStep[k] = (e.normal[k] - s.normal[k]) / rowsOfEdge;
            w.normal[k] = s.normal[k] + w.normalStep[k] * lead / Real(65536);
        }
        // E lies at least one row further down, so dy is above 65536 and the reciprocal is at most
        // 32768 after rounding. An edge two rows high gives 16384.
        const i64 reciprocal = static_cast<i64>(std::nearbyint(Real(2147483648.0L) / dy));
        for (int k = 0; k < 8; ++k) {
            const i32 difference = e.colour[k] - s.colour[k];
            if constexpr (Form::kAllColourBytes) {
                // 16-bit lanes: the reciprocal packed with saturation, a
                // high-half product, doubled.
                const i32 w16 = SaturateWord(static_cast<i32>(reciprocal));
                // For a difference of 100 over two rows: (12800 * 16384) >> 16 = 3200, doubled to
                // 6400, which is 50 per row in byte units. The product stays within 32 bits
                // because both factors fit 16 bits.
                const i32 step = static_cast<i16>((((difference << 7) * w16) >> 16) * 2);
                // The lead is halved to fit a signed 16-bit word, and the doubling afterwards
                // makes up for it.
                const i32 head = ((step * static_cast<i32>((0xFFFF - f) >> 1)) >> 16) * 2;
                w.colourStep[k] = step;
                w.colour[k] = SaturateWord((s.colour[k] << 7) + static_cast<i16>(head));
            } else {
                // The same step without 16-bit lanes: (100 * 16384) >> 8 = 6400. The 64-bit
                // product is needed because the reciprocal is not cut to a word here.
                const i32 step = static_cast<i32>((i64{difference} * reciprocal) >> 8);
                w.colourStep[k] = step;
                w.colour[k] =
                    (s.colour[k] << 7) + static_cast<i32>((i64{step} * (0xFFFF - f)) >> 16);
            }
        }
        // The row that holds E is still part of this edge: from row 5 to an E in row 8 there are 4
        // rows.
        w.rows = rowOfE - row + 1;
    }

    // Moves the walker on to its next edge that reaches row `row`.
    Advance AdvanceWalker(Walker& w, const Walker& other, int direction, bool atStart,
                          i64 row) const {
        // Both walkers heading for the same corner means that the chains have met at the bottom.
        // At the start both stand on the top corner, so the test has to be left out then.
        if (!atStart && w.current == other.current)
            return Advance::Ended;
        for (;;) {
            const u32 from = w.current;
            const u32 to = Next(from, direction);
            const i64 rowOfE = Corner(to).y >> 16;
            // This corner lies above the row's top line, so its edge crosses no further sample
            // line and is passed over. Several short edges within one row are skipped this way, up
            // to the corner where the other walker stands.
            if (rowOfE < row) {
                if (to == other.current)
                    return Advance::Ended;
                SetStart(w, to);
                continue;
            }
            w.current = to;
            StartEdge(w, Corner(from), Corner(to), rowOfE, row);
            return Advance::Edge;
        }
    }

    // The float parts are simply added up row by row, so a value depends on all the steps since
    // its edge began. That is why Walk does not jump over rows it will not write.
    void StepWalker(Walker& w) const {
        w.x += w.xStep;
        for (int k = 0; k < 8; ++k) {
            if constexpr (Form::kAllColourBytes)
                w.colour[k] = SaturateWord(w.colour[k] + w.colourStep[k]);
            else
                w.colour[k] = std::clamp(w.colour[k] + w.colourStep[k], 0, 0x7FFF);
        }
        for (int k = 0; k < 4; ++k)
            w.normal[k] += w.normalStep[k];
        --w.rows;
    }

    E3DSpan& Slot() const { return list_->Rows()[slot_]; }

    void PutColours(u32* out, const i32* colour) const {
        u8 bytes[4];
        for (int k = 0; k < 4; ++k)
            bytes[k] = ColourByte(colour[k]);
        std::memcpy(out, bytes, 4);
    }

    void PutNormal(i16* out, const Real* normal) const {
        for (int k = 0; k < 4; ++k)
            out[k] = SaturateI16(normal[k]);
    }

    // Writes one row entry from the two walkers.
    void EmitRow(const Walker& a, const Walker& b) {
        i64 ends[2];
        const Walker* owner[2] = {&a, &b};
        for (int side = 0; side < 2; ++side) {
            const i64 v = RoundToI64(owner[side]->x);
            i64 whole = v >> 16;
            i64 fraction = v & 0xFFFF;
            // Clipping already keeps x inside, but right + 1 is an allowed coordinate and rounding
            // may go slightly past a bound. Such ends are put on the outermost part of the border
            // column.
            if (whole < clip_.left) {
                whole = clip_.left;
                fraction = 0;
            } else if (whole > clip_.right) {
                whole = clip_.right;
                fraction = 0xFFFF;
            }
            ends[side] = whole * 65536 + fraction;
        }
        // The walkers have no fixed sides: the winding of the corners decides which goes down the
        // left, so it is settled for each row by comparing the ends.
        const bool aLeft = Form::kLeftOnTieIsA ? ends[0] <= ends[1] : ends[0] < ends[1];
        const int leftSide = aLeft ? 0 : 1;
        const Walker& l = *owner[leftSide];
        const Walker& r = *owner[1 - leftSide];
        E3DSpan& span = Slot();
        // The right end is stored inclusively, one unit before the edge. An edge at 20.0 gives
        // column 19 with fraction 0xFFFF, and two equal edges at 10.0 give left 10 and right 9, an
        // empty span.
        WriteEnds(span, ends[leftSide], ends[1 - leftSide] - 1);
        PutColours(&span.leftColours[0], l.colour);
        PutColours(&span.leftColours[1], l.colour + 4);
        PutColours(&span.rightColours[0], r.colour);
        PutColours(&span.rightColours[1], r.colour + 4);
        if (writeNormals_) {
            PutNormal(span.leftNormal, l.normal);
            PutNormal(span.rightNormal, r.normal);
        }
    }

    static void WriteEnds(E3DSpan& span, i64 left, i64 right) {
        // The shift rounds down, so negative positions keep a positive fraction: -0.5 becomes
        // column -1 with fraction 0x8000.
        span.left = static_cast<i32>(left >> 16);
        span.leftFraction = static_cast<u32>(left & 0xFFFF);
        span.right = static_cast<i32>(right >> 16);
        span.rightFraction = static_cast<u32>(right & 0xFFFF);
    }

    // The entry of a row given by the corners lying exactly on its top
    // line; false when none does.
    bool EmitLineRow(i64 row) {
        const i64 line = row * 65536;
        // Indices of the leftmost and rightmost corner on the line; -1 means none so far. A single
        // corner serves as both and gives an empty span.
        int least = -1;
        int most = -1;
        for (u32 i = 0; i < count_; ++i) {
            if (Corner(i).y != line)
                continue;
            if (least < 0 || Corner(i).x < Corner(least).x)
                least = static_cast<int>(i);
            if (most < 0 || Corner(i).x > Corner(most).x)
                most = static_cast<int>(i);
        }
        if (least < 0)
            return false;
        i64 left = Corner(least).x;
        i64 right = Corner(most).x - 1;
        const i64 cl = clip_.left, cr = clip_.right;
        // A line wholly beside the rectangle is moved onto its border column. This happens for
        // corners clipped to right + 1.
        if ((left >> 16) > cr) {
            left = cr * 65536;
            right = cr * 65536 + 0xFFFF;
        } else if ((right >> 16) < cl) {
            left = cl * 65536;
            right = cl * 65536 + 0xFFFF;
        } else {
            if ((left >> 16) < cl)
                left = cl * 65536;
            if ((right >> 16) > cr)
                right = cr * 65536 + 0xFFFF;
        }
        E3DSpan& span = Slot();
        WriteEnds(span, left, right);
        WriteCornerColours(span, Corner(least), Corner(most));
        return true;
    }

    void WriteCornerColours(E3DSpan& span, const Fixed& l, const Fixed& r) const {
        u8 bytes[8];
        // Corners hold plain byte values, so no fraction bits have to be removed as in PutColours.
        for (int k = 0; k < 8; ++k)
            bytes[k] = static_cast<u8>(l.colour[k]);
        std::memcpy(span.leftColours, bytes, 8);
        for (int k = 0; k < 8; ++k)
            bytes[k] = static_cast<u8>(r.colour[k]);
        std::memcpy(span.rightColours, bytes, 8);
        if (writeNormals_) {
            PutNormal(span.leftNormal, l.normal);
            PutNormal(span.rightNormal, r.normal);
        }
    }

    // A polygon lying within the row band of its top corner.
    E3DSpanList* FlatPolygon(u32 top, i64 row) {
        bool allOnLine = true;
        for (u32 i = 0; i < count_; ++i)
            allOnLine = allOnLine && Corner(i).y == row * 65536;
        // A polygon without any height draws nothing. The row test also drops a polygon clipped
        // down to the line bottom + 1, which is outside the frame.
        if (allOnLine || row < clip_.top || row > clip_.bottom)
            return nullptr;
        // Recorded before the band is checked, so a band that does not hold this row still learns
        // where the frame's draw begins.
        frameFirstRow_ = static_cast<i32>(row);
        if (row < rowTop_ || row > rowBottom_)
            return nullptr;
        slot_ = 0;
        if (!EmitLineRow(row)) {
            // No corner lies on the row's line, so the row gets an empty span at the top corner,
            // with x held inside the rectangle.
            const i64 x = std::clamp<i64>(Corner(top).x, i64{clip_.left} * 65536,
                                          i64{clip_.right} * 65536 + 0xFFFF);
            E3DSpan& span = Slot();
            WriteEnds(span, x, x - 1);
            WriteCornerColours(span, Corner(top), Corner(top));
        }
        list_->firstRow = static_cast<i32>(row);
        list_->lastRow = static_cast<i32>(row);
        return list_;
    }

    E3DSpanList* Walk() {
        for (u32 i = 0; i < count_; ++i) {
            const ClipCorner& c = corners_[i];
            Fixed& f = fixed_[i];
            f.x = RoundToI64(Real(c.x) * Real(65536));
            f.y = RoundToI64(Real(c.y) * Real(65536));
            for (int k = 0; k < 8; ++k)
                f.colour[k] =
                    haveColours_ && InterpolatedByte(k, Form::kAllColourBytes) ? c.colours[k] : 0;
            for (int k = 0; k < 4; ++k)
                f.normal[k] = Real(c.normal[k]) * Real(16384);
        }
        u32 top = 0;
        // The strict comparison keeps the first of several equally high corners.
        for (u32 i = 1; i < count_; ++i)
            if (Corner(i).y < Corner(top).y)
                top = i;
        const i64 topRow = Corner(top).y >> 16;
        // Rows are sampled just above their top line, so the first row that the polygon can cross
        // is the one after the top corner's.
        i64 row = topRow + 1;

        Walker a, b;
        SetStart(a, top);
        SetStart(b, top);
        // Running into its own start means that no corner reaches the next row, so the polygon
        // stays within one row.
        if (AdvanceWalker(a, b, +1, true, row) == Advance::Ended)
            return FlatPolygon(top, topRow);
        if (AdvanceWalker(b, a, -1, true, row) == Advance::Ended)
            return FlatPolygon(top, topRow);

        slot_ = 0;
        i64 firstRow = row;
        // A polygon cut off by the frame's top edge has corners exactly on that line, but the walk
        // begins one row lower. The top row is therefore built from those corners; elsewhere a top
        // corner on a row line adds no row.
        if ((Corner(top).y & 0xFFFF) == 0 && topRow == clip_.top && topRow <= clip_.bottom) {
            firstRow = topRow;
            if (topRow >= rowTop_ && topRow <= rowBottom_) {
                EmitLineRow(topRow);
                ++slot_;
            }
        }
        frameFirstRow_ = static_cast<i32>(std::max<i64>(firstRow, clip_.top));
        // Rows above the written ones are walked all the same (into slot 0)
        // so that the edges reach the first written row with the values the
        // whole frame's walk gives it.
        bool ended = false;
        while (!ended && row <= rowBottom_) {
            EmitRow(a, b);
            // The slot moves on only for rows of the band, so each earlier row overwrites slot 0
            // and the first written row ends up there.
            if (row >= rowTop_)
                ++slot_;
            StepWalker(a);
            StepWalker(b);
            ++row;
            // The row has already been increased, so the new edge is chosen for the next row. The
            // second walker sees where the first has just moved to, which is how both notice the
            // shared bottom corner.
            if (a.rows == 0 && AdvanceWalker(a, b, +1, false, row) == Advance::Ended)
                ended = true;
            if (!ended && b.rows == 0 && AdvanceWalker(b, a, -1, false, row) == Advance::Ended)
                ended = true;
        }
        const i64 lastRow = row - 1;
        firstRow = std::max<i64>(firstRow, rowTop_);
        list_->firstRow = static_cast<i32>(firstRow);
        list_->lastRow = static_cast<i32>(lastRow);
        // None of the band's rows was covered. The list's row fields have been set by then, so
        // callers must go by the returned pointer.
        if (firstRow > rowBottom_ || lastRow < rowTop_ || lastRow < firstRow)
            return nullptr;
        return list_;
    }

public:
    // Room for the fixed corners (at most four per input corner).
    void UseFixedStorage(Fixed* storage) { fixed_ = storage; }
    using FixedCorner = Fixed;
    // The first row the frame's draw writes (kE3DEmptySpanList: none).
    i32 FrameFirstRow() const { return frameFirstRow_; }

private:
    E3DSpanList* list_;
    // The rectangle of the whole frame, which may have more rows than the band from rowTop_ to
    // rowBottom_.
    ZGLRect clip_;
    i32 rowTop_;
    i32 rowBottom_;
    i32 frameFirstRow_ = kE3DEmptySpanList;
    bool haveColours_;
    bool writeNormals_;
    const ClipCorner* corners_ = nullptr;
    u32 count_ = 0;
    Fixed* fixed_ = nullptr;
    // Index of the next entry to write; entry 0 belongs to the list's first row.
    u32 slot_ = 0;
};

constexpr i32 kLowestCoordinate = -32768;
// One less than the 16-bit maximum because clipping goes up to right + 1: 32767 * 65536 =
// 2147418112 still fits 31 bits.
constexpr i32 kHighestCoordinate = 32766;

bool ClipInRange(const ZGLRect& clip) {
    auto inside = [](i32 v) { return v >= kLowestCoordinate && v <= kHighestCoordinate; };
    return inside(clip.left) && inside(clip.top) && inside(clip.right) && inside(clip.bottom) &&
           clip.left <= clip.right && clip.top <= clip.bottom;
}

template <class Form>
E3DSpanList* Convert(E3DSpanList* list, const ZGLRect& clip, i32 rowTop, i32 rowBottom, u32 count,
                     const float* points, const u32* colours, const float* normals,
                     i32* frameFirstRow) {
    using Scan = PolygonScan<Form>;
    // Declared before the scan object, which keeps pointers into it.
    WorkStorage<typename Scan::FixedCorner> store(count);
    ClipCorner* in = store.Corners();
    if (in == nullptr)
        return nullptr;
    for (u32 i = 0; i < count; ++i) {
        ClipCorner& c = in[i];
        c.x = points[2 * i];
        c.y = points[2 * i + 1];
        // Infinite or NaN coordinates are refused here, so the clipping only has to deal with
        // overflow in differences.
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return nullptr;
        if (colours != nullptr)
            std::memcpy(c.colours, colours + 2 * i, 8);
        else
            std::memset(c.colours, 0, 8);
        if (normals != nullptr && Form::kNormals) {
            const float* n = normals + 4 * i;
            // All four components are divided by the length of the first three. A NaN length fails
            // the test below and also gives a zero normal.
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A normal of no length stays zero.
            for (int k = 0; k < 4; ++k)
                c.normal[k] = length > 0 ? n[k] / length : 0.0f;
        } else {
            std::fill_n(c.normal, 4, 0.0f);
        }
    }
    Scan scan(list, clip, rowTop, rowBottom, colours != nullptr, normals != nullptr);
    scan.UseFixedStorage(store.FixedCorners());
    E3DSpanList* result = scan.Run(in, count);
    // Passed on even when the result is null, since the polygon may begin in another band of the
    // frame.
    if (frameFirstRow != nullptr)
        *frameFirstRow = scan.FrameFirstRow();
    return result;
}

}  // namespace

E3DSpanList* e3dScanConvertPolygonInFrame(E3DSpanList* spanList, const ZGLRect* clipRect,
                                          i32 frameTop, i32 frameBottom, u32 count,
                                          const float* points, const u32* colours,
                                          const float* normals, i32* frameFirstRow) {
    // Set first so that every early return reports that no row is drawn.
    if (frameFirstRow != nullptr)
        *frameFirstRow = kE3DEmptySpanList;
    if (count < 3 || spanList == nullptr || clipRect == nullptr || points == nullptr)
        return nullptr;
    // Every clipped coordinate (at most right + 1 or bottom + 1) must fit
    // the 16.16 format.
    if (!ClipInRange(*clipRect))
        return nullptr;
    // Columns come from the clip rectangle and rows from the frame. With frame rows 0 to 479 and
    // clip rows 240 to 479, the edges are walked from the frame's top but spans are stored from
    // row 240 on.
    ZGLRect frame{clipRect->left, frameTop, clipRect->right, frameBottom};
    // Frame rows that do not hold the clip rows are no frame of it.
    if (!ClipInRange(frame) || frameTop > clipRect->top || frameBottom < clipRect->bottom)
        frame = *clipRect;
    if ((vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0)
        return Convert<SseForm>(spanList, frame, clipRect->top, clipRect->bottom, count, points,
                                colours, normals, frameFirstRow);
    return Convert<X87Form>(spanList, frame, clipRect->top, clipRect->bottom, count, points,
                            colours, normals, frameFirstRow);
}

E3DSpanList* e3dScanConvertDevicePolygon(E3DPolygonDevice* device, u32 count, const float* points,
                                         const u32* colours, const float* normals) {
    const E3DImageDevice& part = device->imageDevice;
    const ZGLRect clip{part.left, part.top, part.right, part.bottom};
    E3DSpanList* list =
        e3dScanConvertPolygonInFrame(part.edgeTable, &clip, device->frameTop, device->frameBottom,
                                     count, points, colours, normals, &device->spanFrameFirstRow);
    // Both first rows are refreshed on every call, so a polygon without spans does not leave the
    // values of the one before it.
    device->spanListFirstRow = list != nullptr ? list->firstRow : kE3DEmptySpanList;
    return list;
}

extern "C" E3DSpanList* e3dScanConvertPolygon(E3DSpanList* spanList, const ZGLRect* clipRect,
                                              u32 count, const float* points, const u32* colours,
                                              const float* normals) {
    // The rectangle's rows are read for the call below, so null has to be caught here already. The
    // clip rectangle serves as its own frame.
    if (clipRect == nullptr)
        return nullptr;
    return e3dScanConvertPolygonInFrame(spanList, clipRect, clipRect->top, clipRect->bottom, count,
                                        points, colours, normals, nullptr);
}
