/*
 * Plays a movie from a chunked stream. StepRecord walks the chunks: sound blocks are decoded as
 * they pass, while frames and palettes go into a read-ahead queue. TakeNextFrame takes them out in
 * decoding order, DecodeFrame decodes them into locked slot images, and Advance settles which
 * frame is current for GetCurrentImage. In lossy movies the picture runs one reference frame
 * behind the decoder, so a seek decodes its key frame first and then advances once to show it. The
 * counters framesRead_ and samplesRead_ describe the stream position, not the picture, and must
 * move with every seek of media_.
 */
#include "media/movie_file_player.h"

#include <algorithm>
#include <cstring>

#include "graphics/object/image_object.h"
#include "graphics/object/smart_image.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLMovieFilePlayer, NBXObject);

namespace TAVIK {

namespace {

// Each id is eight characters long; the trailing space of the palette id belongs to it.
const char kImageFrameId[] = "ImageFrm";
const char kDifferenceFrameId[] = "DiffeFrm";
const char kPaletteId[] = "Palette ";
const char kSoundBlockId[] = "SoundStm";

constexpr u32 kTransformationDCT = 1;
constexpr u32 kTransformationLOT = 5;
// Buffer flags of the slot images: non-power-of-two, for textures.
constexpr u32 kSlotBufferFlags = 0x18;
constexpr u32 kCropToSize = 2;
constexpr u32 kCropKeepBottom = 4;

bool IsId(const char* id, const char* name) {
    return SSystem::SChunkFile::CompareChunkId(id, name);
}

// Rounds up to a multiple of 16: 100 becomes 112, and 112 stays 112.
u32 PadTo16(u32 value) {
    return (value + 15u) & ~15u;
}

}  // namespace

ZGLMovieFilePlayer::ZGLMovieFilePlayer()
    : ZGLMovieFilePlayer(new ZGLImageDecoder(), new ZGLSoundDecoder()) {}

ZGLMovieFilePlayer::ZGLMovieFilePlayer(ZGLImageDecoder* imageDecoder, ZGLSoundDecoder* soundDecoder)
    : imageDecoder_(imageDecoder), soundDecoder_(soundDecoder) {}

ZGLMovieFilePlayer::~ZGLMovieFilePlayer() {
    // Derived players close first; this only frees what is left.
    queue_.clear();
    DestroySlots();
    media_.Close();
}

// Multiplies before dividing to keep precision: in a movie of 300 frames and 10000 ms, frame 45
// starts at 1500 ms. An empty movie gives 0.
u64 ZGLMovieFilePlayer::TimeOfFrame(u64 frame) const {
    const u64 count = GetTotalFrames();
    return count == 0 ? 0 : frame * GetTotalDuration() / count;
}

// Rounds down, as TimeOfFrame does, so a round trip may lose a frame: with 300 frames in 10000 ms,
// frame 1 gives 33 ms, and 33 ms gives frame 0.
u64 ZGLMovieFilePlayer::FrameOfTime(u64 milliseconds) const {
    const u64 duration = GetTotalDuration();
    return duration == 0 ? 0 : milliseconds * GetTotalFrames() / duration;
}

// Leaves the movie on its first picture with the queue filled. Failures after the container has
// opened go through Close, which undoes whatever was set up by then.
NBXError ZGLMovieFilePlayer::Open(SSystem::SFileInterface* stream, bool takeOwnership) {
    Close();
    if (stream == nullptr)
        return 1;
    if (media_.Open(stream, takeOwnership) != 0) {
        // A container that never attached leaves the stream with its caller.
        if (media_.GetDepth() == 0 && takeOwnership)
            delete stream;
        media_.Close();
        return 1;
    }
    // Set before the decoders are initialized, because Close releases them only while this is
    // true.
    open_ = true;
    const TVQImageInfo& image = media_.imageInfo;
    if (!(media_.recordFlags & ZGLMediaFile::kHasImageInfo) ||
        imageDecoder_->Initialize(image) != 0) {
        Close();
        return 1;
    }
    lossless_ = image.transformation == kLosslessTransformation;

    // Sound is optional: when its decoder or its output fails to open, soundPresent_ stays false
    // and the movie plays silently.
    if ((media_.recordFlags & ZGLMediaFile::kHasSoundInfo) &&
        soundDecoder_->Initialize(&media_.soundInfo) == 0) {
        const TVQSoundInfo& sound = media_.soundInfo;
        soundPresent_ = OpenSound(sound.channelCount, sound.samplingRate, sound.bitsPerSample);
    }

    bitStream_ = std::make_unique<ZGLDecodeBitStream>(kBitStreamBytes);
    imageOutput_ = true;
    decodeFlags_ = 1;

    if (!CreateSlots()) {
        Close();
        return 1;
    }

    preloadLimit_ = kPreloadLimit;
    keyIndex_.clear();
    soundIndex_.clear();
    pending_ = lossless_ ? -1 : 0;
    currentFrame_ = 0;
    toggle_ = 0;
    framesRead_ = 0;
    samplesRead_ = 0;
    // StepRecord adds an entry only for the frame after the one it has read, so frame 0 has to be
    // entered here, before the queue reads past it.
    keyIndex_.push_back({0, 0, media_.GetPosition()});
    FillQueue(preloadLimit_);
    return Rewind();
}

// Allocates the slots and keeps them locked, so that the decoder can write through the stored
// pixel pointers. On failure the slots made so far stay for Close to free.
bool ZGLMovieFilePlayer::CreateSlots() {
    const TVQImageInfo& image = media_.imageInfo;
    // Checked here as well as by the decoder: the slots are allocated from
    // these words before anything is decoded.
    const i64 width = image.width;
    const i64 height = image.height < 0 ? -static_cast<i64>(image.height) : image.height;
    const u32 bits = image.bitsPerPixel;
    if (width <= 0 || height <= 0 || width > ZGLImageDecoder::kMaxDimension ||
        height > ZGLImageDecoder::kMaxDimension ||
        static_cast<u64>(width * height) > ZGLImageDecoder::kMaxPixels)
        return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;

    // These two transformations get slots of whole 16 by 16 blocks: a 100 by 50 movie is allocated
    // as 112 by 64, then cropped back to 100 by 50 before the lock, so slot.info describes the
    // cropped picture.
    const bool padded = (image.transformation == kTransformationDCT ||
                         image.transformation == kTransformationLOT) &&
                        (width % 16 != 0 || height % 16 != 0);
    const u32 allocWidth = padded ? PadTo16(static_cast<u32>(width)) : static_cast<u32>(width);
    const u32 allocHeight = padded ? PadTo16(static_cast<u32>(height)) : static_cast<u32>(height);
    const u32 depth = bits == 24 ? 32 : bits;

    // Lossless movies decode every frame over the one before it in a single slot. The others need
    // two references, a bidirectional frame and copies for showing.
    slotCount_ = lossless_ ? 1 : kSlotCount;
    for (u32 i = 0; i < slotCount_; ++i) {
        Slot& slot = slots_[i];
        slot.image = CreateImage(image.format, static_cast<i32>(allocWidth),
                                 static_cast<i32>(allocHeight), depth);
        if (slot.image == nullptr)
            return false;
        if (padded) {
            const u32 crop = kCropToSize | (image.height > 0 ? kCropKeepBottom : 0);
            if (slot.image->NormalizeFormat(0, 0, crop, static_cast<int>(width),
                                            static_cast<int>(height)) != 0)
                return false;
        }
        slot.pixels =
            slot.image->LockBuffer(&slot.info, ZerovaGL::ZGLImageObject::lockReadWrite, nullptr);
        if (slot.pixels == nullptr) {
            delete slot.image;
            slot.image = nullptr;
            return false;
        }
        slotFrame_[i] = kNoFrame;
    }
    return true;
}

// Works on partly built slots too: an image without pixels was never locked and is just deleted.
// Resetting each slot makes a second call harmless.
void ZGLMovieFilePlayer::DestroySlots() {
    for (Slot& slot : slots_) {
        if (slot.image) {
            if (slot.pixels)
                NBX_IGNORE_STATUS(slot.image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockReadWrite),
                                  "the image goes away with its lock");
            delete slot.image;
        }
        slot = Slot();
    }
    slotCount_ = 0;
    std::fill(std::begin(slotFrame_), std::end(slotFrame_), kNoFrame);
}

// The caller owns the returned image; null means that its buffer could not be created. 24-bit
// pictures are stored with 32 bits per pixel.
ZerovaGL::ZGLImageObject* ZGLMovieFilePlayer::CreateImage(u32 format, i32 width, i32 height,
                                                          u32 bitsPerPixel) {
    auto* image = new ZerovaGL::ZGLSmartImage();
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = bitsPerPixel == 24 ? 32 : bitsPerPixel;
    info.width = width;
    info.height = height;
    // Computed in 64 bits so that width times depth cannot overflow before the division.
    info.pitchLine = static_cast<i32>(static_cast<i64>(width) * info.depth / 8);
    if (image->CreateBuffer(&info, kSlotBufferFlags, 1, 0) != 0) {
        delete image;
        return nullptr;
    }
    return image;
}

// The answer becomes soundPresent_. With false, as here, sound blocks are still counted and
// indexed but not decoded.
bool ZGLMovieFilePlayer::OpenSound(u32, u32, u32) {
    return false;
}

void ZGLMovieFilePlayer::CloseSound() {}

void ZGLMovieFilePlayer::OutputSound(const void*, u32) {}

// Streaming is switched on first because StartSoundAt returns at once without it. That call
// outputs the sound the read-ahead has already passed; later blocks follow as the queue is filled.
void ZGLMovieFilePlayer::StartSound() {
    if (!soundPresent_)
        return;
    soundStreaming_ = true;
    StartSoundAt(currentFrame_);
}

void ZGLMovieFilePlayer::StopSound() {
    soundStreaming_ = false;
}

// May be called at any time, also twice or after an Open that failed halfway: each step either
// checks its own flag or does nothing on empty state.
void ZGLMovieFilePlayer::Close() {
    queue_.clear();
    keyIndex_.clear();
    soundIndex_.clear();
    DestroySlots();
    if (open_) {
        imageDecoder_->Release();
        soundDecoder_->Release();
    }
    if (soundPresent_) {
        CloseSound();
        soundPresent_ = false;
    }
    soundStreaming_ = false;
    media_.Close();
    bitStream_.reset();
    open_ = false;
    imageOutput_ = false;
    currentFrame_ = 0;
    toggle_ = 0;
    pending_ = -1;
    framesRead_ = 0;
    samplesRead_ = 0;
}

// The second byte of a difference frame carries the bidirectional bit. Lossless frames are not
// tested for it, and a record shorter than two bytes counts as predicted.
ZGLMovieFilePlayer::FrameKind ZGLMovieFilePlayer::KindOf(const PreloadBuffer& record) const {
    if (IsId(record.id, kImageFrameId))
        return kKindKey;
    if (!IsId(record.id, kDifferenceFrameId))
        return kKindOther;
    if (!lossless_ && record.SArray<unsigned char>::GetLength() >= 2 &&
        (record.GetData()[1] & 0x02) != 0)
        return kKindBidirectional;
    return kKindPredicted;
}

// Keeps the index sorted with one entry per frame, so reading the same stretch again after a seek
// adds nothing.
void ZGLMovieFilePlayer::AddKeyFrameEntry(const KeyFrameEntry& entry) {
    auto at = std::lower_bound(keyIndex_.begin(), keyIndex_.end(), entry.frame,
                               [](const KeyFrameEntry& e, u64 frame) { return e.frame < frame; });
    if (at == keyIndex_.end() || at->frame != entry.frame)
        keyIndex_.insert(at, entry);
}

void ZGLMovieFilePlayer::AddSoundEntry(const SoundEntry& entry) {
    auto at = std::lower_bound(soundIndex_.begin(), soundIndex_.end(), entry.sample,
                               [](const SoundEntry& e, u64 sample) { return e.sample < sample; });
    if (at == soundIndex_.end() || at->sample != entry.sample)
        soundIndex_.insert(at, entry);
}

// Drops the bits left over from the previous source. Sound blocks and frames share this one bit
// stream, so each decode has to begin here, or it would start with another record's bits.
void ZGLMovieFilePlayer::ResetBitStream(SSystem::SInputStream* source) {
    bitStream_->source = source;
    bitStream_->bitsLeft = 0;
    bitStream_->bytesLeft = 0;
    bitStream_->currentWord = 0;
    bitStream_->readPosition = bitStream_->buffer;
}

// Expects media_ to stand just behind the block header. The whole block is decoded even when part
// or all of it is skipped.
void ZGLMovieFilePlayer::DecodeSoundBlock(const KWABlockHeader& header, u64 skipSamples) {
    const TVQSoundInfo& sound = media_.soundInfo;
    const u64 frameBytes = static_cast<u64>(sound.channelCount) * (sound.bitsPerSample / 8);
    const u64 bytes = static_cast<u64>(header.samples) * frameBytes;
    if (frameBytes == 0 || bytes == 0 || bytes > kMaxSoundBlockBytes)
        return;  // a block nobody could play: skipped like one that fails
    soundBlock_.resize(static_cast<std::size_t>(bytes));
    ResetBitStream(&media_);
    if (soundDecoder_->DecodeSound(bitStream_.get(), &header, soundBlock_.data()) != 0)
        return;
    // Skipping is in bytes of whole sample frames: with 16-bit stereo and a block of 1024 samples,
    // skipping 1000 drops 4000 bytes and outputs the last 96.
    const u64 skip = std::min<u64>(skipSamples, header.samples) * frameBytes;
    if (skip < bytes)
        OutputSound(soundBlock_.data() + skip, static_cast<u32>(bytes - skip));
}

// Reads one chunk and moves the counters past it. With a null `out`, frames and palettes are
// counted or passed over without being loaded, which is how seeking and sound replay scan the
// stream.
ZGLMovieFilePlayer::Step ZGLMovieFilePlayer::StepRecord(SoundUse use, u64 fromSample, Record* out) {
    const u64 recordOffset = media_.GetPosition();
    if (media_.DescendChunk(nullptr) != 0)
        return Step::End;
    const char* id = media_.GetCurrentChunk()->id;
    Step step = Step::Other;
    if (IsId(id, kImageFrameId) || IsId(id, kDifferenceFrameId) || IsId(id, kPaletteId)) {
        const bool frame = !IsId(id, kPaletteId);
        if (out != nullptr) {
            auto record = std::make_unique<PreloadBuffer>();
            NBX_IGNORE_STATUS(record->LoadFile(&media_),
                              "a short record decodes as far as it goes");
            // A palette gets the number of the frame that follows it, which lets SeekToFrame tell
            // which palette belongs to its target.
            record->frame = framesRead_;
            std::memcpy(record->id, id, sizeof record->id);
            *out = std::move(record);
            step = Step::Loaded;
        }
        NBX_IGNORE_STATUS(media_.AscendChunk(), "a chunk that is read writes nothing back");
        if (frame) {
            ++framesRead_;
            const u32 interval = GetKeyFrameInterval();
            // The entry is for the next frame: with an interval of 15, reading frame 14 raises
            // framesRead_ to 15 and records the position right behind it. A palette or sound block
            // ahead of frame 15 is therefore read again after a seek.
            if (interval == 1 || framesRead_ == 0 || (interval != 0 && framesRead_ % interval == 0))
                AddKeyFrameEntry({framesRead_, samplesRead_, media_.GetPosition()});
        }
        return step;
    }
    if (IsId(id, kSoundBlockId)) {
        u8 bytes[KWABlockHeader::kSize];
        if (media_.Read(bytes, sizeof bytes) == sizeof bytes) {
            KWABlockHeader header;
            header.Load(bytes);
            if (header.IsResetPoint())
                AddSoundEntry({samplesRead_, framesRead_, recordOffset});
            const u64 first = samplesRead_;
            // Counted whether or not the block is played, since index entries and StartSoundAt
            // rely on the running total.
            samplesRead_ += header.samples;
            if (soundPresent_) {
                if (use == SoundUse::Stream && soundStreaming_)
                    DecodeSoundBlock(header, 0);
                else if (use == SoundUse::FromSample)
                    // Blocks before the sample are decoded too, unheard: the
                    // blocks after them continue the coder's statistics.
                    DecodeSoundBlock(header, fromSample > first ? fromSample - first : 0);
            }
        }
    }
    NBX_IGNORE_STATUS(media_.AscendChunk(), "a chunk that is read writes nothing back");
    return Step::Other;
}

// Returns null at the end of the stream, but also when kMaxRecordsPerRead chunks go by without a
// frame or palette.
ZGLMovieFilePlayer::Record ZGLMovieFilePlayer::ReadNextRecord() {
    for (u32 i = 0; i < kMaxRecordsPerRead; ++i) {
        Record record;
        const Step step = StepRecord(SoundUse::Stream, 0, &record);
        if (step == Step::End)
            return nullptr;
        if (step == Step::Loaded)
            return record;
    }
    return nullptr;
}

// Stops early when nothing more comes, so callers must expect a shorter queue than they asked for.
void ZGLMovieFilePlayer::FillQueue(std::size_t count) {
    while (queue_.size() < count) {
        Record record = ReadNextRecord();
        if (!record)
            return;
        queue_.push_back(std::move(record));
    }
}

// In the file, bidirectional frames stand before the later reference they need. This takes that
// reference first and then the frames it passed: B1 B2 P3 comes out as P3, B1, B2. The two fills
// read at most one record each, which spreads the reading over the calls.
ZGLMovieFilePlayer::Record ZGLMovieFilePlayer::TakeNextFrame() {
    FillQueue(std::min<std::size_t>(queue_.size() + 1, preloadLimit_));
    Record taken;
    // A positive value counts the bidirectional frames still owed before the next reference; the
    // -1 of lossless movies keeps file order and is not counted down.
    if (pending_ != 0) {
        if (!queue_.empty()) {
            taken = std::move(queue_.front());
            queue_.pop_front();
            if (pending_ > 0)
                --pending_;
        }
    } else {
        for (;;) {
            auto found = std::find_if(queue_.begin(), queue_.end(), [this](const Record& r) {
                return KindOf(*r) != kKindBidirectional;
            });
            if (found != queue_.end()) {
                // The index equals the number of bidirectional frames in front: for B1 B2 P3 it is
                // 2, and the next two calls take them from the head.
                pending_ = static_cast<i32>(found - queue_.begin());
                taken = std::move(*found);
                queue_.erase(found);
                break;
            }
            // No reference is queued yet, so reading continues, past preloadLimit_ if necessary.
            Record more = ReadNextRecord();
            if (!more) {
                // Only bidirectional frames are left: they come in file order.
                if (!queue_.empty()) {
                    taken = std::move(queue_.front());
                    queue_.pop_front();
                }
                break;
            }
            queue_.push_back(std::move(more));
        }
    }
    FillQueue(std::min<std::size_t>(queue_.size() + 1, preloadLimit_));
    return taken;
}

// Runs when a palette is taken from the queue, not when it is read, because the read-ahead is in
// front of the picture on show.
void ZGLMovieFilePlayer::ApplyPalette(PreloadBuffer& record) {
    if (!IsId(record.id, kPaletteId))
        return;
    const u32 bytes = static_cast<u32>(
        std::min<u64>(record.SArray<unsigned char>::GetLength(), kMaxPaletteBytes));
    // Four bytes per color, so 1024 bytes give 256 entries; an incomplete last entry is dropped.
    const u32 entries = bytes / 4;
    if (!media_.palette.SetLength(entries))
        return;
    const u8* data = record.GetData();
    for (u32 i = 0; i < entries; ++i)
        media_.palette[i] = nbxLoadLE32(data + 4 * i);
    for (u32 i = 0; i < slotCount_; ++i)
        if (slots_[i].image)
            slots_[i].image->SetPaletteTable(media_.palette.GetData(), static_cast<int>(entries));
}

// Slots 0 and 1 hold the two latest references, with toggle_ naming the newer; slot 2 takes
// bidirectional frames, which nothing refers to. Palette records are applied and leave the slots'
// frame numbers alone.
void ZGLMovieFilePlayer::DecodeFrame(const PreloadBuffer& record, u32 callerFlags) {
    const FrameKind kind = KindOf(record);
    if (kind == kKindOther) {
        ApplyPalette(const_cast<PreloadBuffer&>(record));
        return;
    }
    u32 flags = (callerFlags | 1) | (kind != kKindKey ? ZGLImageDecoder::kFlagDifference : 0);
    flags |= decodeFlags_;
    u32 target = 0;
    if (lossless_) {
        target = 0;
    } else if (kind == kKindBidirectional) {
        const Slot& older = slots_[toggle_ ^ 1];
        const Slot& newer = slots_[toggle_];
        imageDecoder_->SetReferenceImages(&older.info, older.pixels, &newer.info, newer.pixels);
        target = 2;
    } else if (kind == kKindPredicted) {
        const Slot& reference = slots_[toggle_];
        imageDecoder_->SetReferenceImages(&reference.info, reference.pixels, nullptr, nullptr);
        // The new picture replaces the older reference. The newer one stays intact, as it is both
        // the source of this prediction and the picture Advance shows next.
        toggle_ ^= 1;
        target = toggle_;
    } else {
        toggle_ ^= 1;
        target = toggle_;
    }
    Slot& slot = slots_[target];
    PreloadBuffer& source = const_cast<PreloadBuffer&>(record);
    NBX_IGNORE_STATUS(source.Seek(0, SSystem::kSeekBegin), "a buffer seeks within its bytes");
    ResetBitStream(&source);
    // A frame that fails to decode still takes its place in the sequence:
    // the slot shows what the decoder left there.
    NBX_IGNORE_STATUS(imageDecoder_->DecodeImage(slot.info, slot.pixels, bitStream_.get(), flags),
                      "a damaged frame keeps its place");
    // References 0 and 1 are copied to slots 3 and 4 where those exist. Rows are copied one by one
    // because each image has its own pitch.
    const u32 copy = target + 3;
    if (target < 2 && copy < slotCount_) {
        Slot& presentation = slots_[copy];
        const std::size_t lineBytes =
            static_cast<std::size_t>(slot.info.width) * (slot.info.depth / 8);
        for (i32 y = 0; y < slot.info.height; ++y)
            std::memcpy(
                presentation.pixels + static_cast<std::ptrdiff_t>(y) * presentation.info.pitchLine,
                slot.pixels + static_cast<std::ptrdiff_t>(y) * slot.info.pitchLine, lineBytes);
        slotFrame_[copy] = record.frame;
        NBX_IGNORE_STATUS(presentation.image->FlushBuffer(ZerovaGL::ZGLImageObject::lockReadWrite),
                          "the pixels are in place; a cache refreshes later");
    } else {
        NBX_IGNORE_STATUS(slot.image->FlushBuffer(ZerovaGL::ZGLImageObject::lockReadWrite),
                          "the pixels are in place; a cache refreshes later");
    }
    slotFrame_[target] = record.frame;
}

// Passes over `skip` frames and shows the one after them, so 0 means the next frame. Palettes on
// the way are applied but not counted. Returns 0 at the end of the movie too.
NBXError ZGLMovieFilePlayer::Advance(u32 skip) {
    if (!open_)
        return 1;
    std::vector<Record> skipped;
    for (u32 n = 0; n < skip;) {
        Record record = TakeNextFrame();
        if (!record)
            break;  // the end: every frame still to skip is missing, and counts
        const FrameKind kind = KindOf(*record);
        if (kind == kKindOther) {
            ApplyPalette(*record);
            continue;
        }
        ++n;
        // Bidirectional frames are dropped undecoded; references are kept because later frames
        // build on them.
        if (kind != kKindBidirectional)
            skipped.push_back(std::move(record));
    }
    Record target = TakeNextFrame();
    while (target && KindOf(*target) == kKindOther) {
        ApplyPalette(*target);
        target = TakeNextFrame();
    }
    // A lossless key frame stands alone, so nothing before it has to be decoded.
    if (lossless_ && target && KindOf(*target) == kKindKey)
        skipped.clear();

    std::size_t from = 0;
    // Decoding starts at the last key frame among the skipped ones: for P3 I6 P9 only I6 and P9
    // are decoded.
    for (std::size_t i = skipped.size(); i > 0; --i) {
        if (KindOf(*skipped[i - 1]) == kKindKey) {
            from = i - 1;
            break;
        }
    }
    for (std::size_t i = from; i < skipped.size(); ++i)
        DecodeFrame(*skipped[i], kFlagRebuild);

    if (!target) {
        // The end: park on the last frame (frame 0 of a movie without any).
        const u64 total = GetTotalFrames();
        const u64 last = total > 0 ? total - 1 : 0;
        // The newest reference was decoded ahead and is still waiting to be shown; giving its slot
        // the last frame number lets GetCurrentImage find it.
        slotFrame_[lossless_ ? 0 : toggle_] = last;
        currentFrame_ = last;
        return 0;
    }
    DecodeFrame(*target, skip > 0 ? kFlagRebuild : 0);
    // Decoding a reference brings the one before it on show. For I0 B1 B2 P3, decoding P3 shows
    // frame 0, then B1 and B2 show themselves, and decoding the next reference shows frame 3.
    if (lossless_)
        currentFrame_ = slotFrame_[0];
    else if (KindOf(*target) == kKindBidirectional)
        currentFrame_ = target->frame;
    else
        currentFrame_ = slotFrame_[toggle_ ^ 1];
    if (currentFrame_ == kNoFrame)
        currentFrame_ = target->frame;
    return 0;
}

// Tells how many frames Advance may skip to catch up with the clock. The result never exceeds
// pending_, so only bidirectional frames are given up; lossless movies skip none.
i32 ZGLMovieFilePlayer::GetSkipCount(u64 elapsed) {
    const u64 due = FrameOfTime(elapsed);
    if (due <= currentFrame_ || lossless_)
        return 0;
    const u64 ahead = due - currentFrame_;
    // With three frames pending and the clock two ahead, one is skipped and the second is shown.
    // If the clock is further ahead, all pending ones go and the next reference follows.
    if (pending_ > 0 && ahead < static_cast<u64>(pending_))
        return static_cast<i32>(ahead - 1);
    return pending_ > 0 ? pending_ : 0;
}

// Searches from the highest slot down, so a copy in slot 3 or 4 is found before the reference it
// came from. Slot 0 is the answer when no number matches; a closed player gives null. The image
// stays the player's.
ZerovaGL::ZGLImageObject* ZGLMovieFilePlayer::GetCurrentImage() {
    if (slotCount_ == 0)
        return nullptr;
    for (u32 slot = slotCount_ - 1; slot > 0; --slot)
        if (slotFrame_[slot] == currentFrame_)
            return slots_[slot].image;
    return slots_[0].image;
}

// Brings the reading position to key frame `frame`, through the queue if it is there, else the
// index, else by scanning. Queued records before it are discarded, but a palette belonging to it
// is applied first.
void ZGLMovieFilePlayer::SeekToFrame(u64 frame) {
    bool keyQueued = false;
    while (!queue_.empty()) {
        PreloadBuffer& head = *queue_.front();
        const FrameKind kind = KindOf(head);
        if (kind == kKindKey && head.frame == frame) {
            keyQueued = true;
            break;
        }
        if (kind == kKindOther && head.frame == frame)
            ApplyPalette(head);
        queue_.pop_front();
    }
    if (!keyQueued) {
        auto entry = std::find_if(keyIndex_.begin(), keyIndex_.end(),
                                  [frame](const KeyFrameEntry& e) { return e.frame == frame; });
        if (entry != keyIndex_.end()) {
            NBX_IGNORE_STATUS(media_.Seek(static_cast<i64>(entry->offset), SSystem::kSeekBegin),
                              "an index offset lies inside the stream");
            framesRead_ = entry->frame;
            samplesRead_ = entry->samples;
        } else {
            // Key frames already read are in the index, so an unknown one lies ahead. Stepping
            // there without loading adds index entries on the way; if the stream ends first,
            // reading restarts at frame 0.
            while (framesRead_ != frame) {
                if (StepRecord(SoundUse::IndexOnly, 0, nullptr) == Step::End) {
                    framesRead_ = 0;
                    samplesRead_ = 0;
                    NBX_IGNORE_STATUS(media_.Seek(0, SSystem::kSeekBegin),
                                      "the start of the stream is always there");
                    break;
                }
            }
        }
    }
    // Decodes the first record now, since the picture lags one reference behind: the caller's
    // Advance(0) then brings it on show. Lossless movies leave it queued, and Advance(0) decodes
    // it.
    if (!lossless_) {
        pending_ = 0;
        Record first = TakeNextFrame();
        if (first)
            DecodeFrame(*first, 0);
    }
}

NBXError ZGLMovieFilePlayer::Rewind() {
    if (!open_)
        return 1;
    SeekToFrame(0);
    FillQueue(preloadLimit_);
    return Advance(0);
}

// Goes forward from the current picture when no key frame lies between, otherwise back to the key
// frame at or before the target.
NBXError ZGLMovieFilePlayer::Seek(u64 frame) {
    if (!open_)
        return 1;
    if (frame == currentFrame_)
        return 0;
    const u64 interval = GetKeyFrameInterval();
    // With an interval of 15, going from frame 17 to 20 stays inside 15 to 29 and skips 2. An
    // interval of 0 makes every forward seek go this way.
    if (frame > currentFrame_ && (interval == 0 || frame / interval == currentFrame_ / interval))
        return Advance(static_cast<u32>(std::min<u64>(frame - currentFrame_ - 1, 0xFFFFFFFFu)));
    // A jump ends sound streaming, and it stays off until StartSound is called again; the forward
    // path above leaves it running.
    if (soundStreaming_)
        StopSound();
    // For frame 37 and an interval of 15 the key frame is 30: Advance(0) shows 30, then a skip of
    // 6 shows 37.
    const u64 key = interval == 0 ? 0 : frame / interval * interval;
    SeekToFrame(key);
    NBXError result = Advance(0);
    if (result == 0 && frame > key)
        result = Advance(static_cast<u32>(std::min<u64>(frame - key - 1, 0xFFFFFFFFu)));
    return result;
}

// Replays the sound between the given frame and the reading position, which the read-ahead has
// already passed. Frame and palette records are only stepped over, so the queue is unchanged.
void ZGLMovieFilePlayer::StartSoundAt(u64 frame) {
    if (!open_ || !soundPresent_ || !soundStreaming_)
        return;
    const u64 milliseconds = TimeOfFrame(frame);
    const u64 sample = static_cast<u64>(media_.soundInfo.samplingRate) * milliseconds / 1000;
    auto after = std::upper_bound(soundIndex_.begin(), soundIndex_.end(), sample,
                                  [](u64 s, const SoundEntry& e) { return s < e.sample; });
    // `after` is the first entry beyond the sample, so the one before it is the last reset point
    // at or before it. Without such an entry nothing is replayed.
    if (after == soundIndex_.begin())
        return;
    const SoundEntry entry = *(after - 1);
    const u64 resume = media_.GetPosition();
    const u64 frames = framesRead_;
    const u64 samples = samplesRead_;
    if (media_.Seek(static_cast<i64>(entry.offset), SSystem::kSeekBegin) != entry.offset)
        return;
    samplesRead_ = entry.sample;
    framesRead_ = entry.frames;
    // Ends where normal reading will continue, so that no block is output twice or left out.
    while (media_.GetPosition() < resume)
        if (StepRecord(SoundUse::FromSample, sample, nullptr) == Step::End)
            break;
    if (media_.GetPosition() != resume) {
        // A stream that changed under the index: read on where we were.
        NBX_IGNORE_STATUS(media_.Seek(static_cast<i64>(resume), SSystem::kSeekBegin),
                          "the position was there before");
    }
    // The queue still ends at the old position, so both counters must match it again before the
    // next record is read.
    framesRead_ = frames;
    samplesRead_ = samples;
}

}  // namespace TAVIK
