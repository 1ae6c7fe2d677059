#pragma once
// Every result text the program shows, kept once: opening a source, converting,
// previewing, and the window's own refusals. Compare them by contents: a literal
// may have another address in another module.

// Opening a source (source_open leaves one of these in the slot's message).
inline constexpr char kTextInvalidWav[] = "invalid or unsupported wav";
inline constexpr char kTextCannotOpen[] = "cannot open file";
inline constexpr char kTextCannotRead[] = "cannot read file";  // a .dmc INPUT: opened, its bytes not read
inline constexpr char kTextMalformedWave[] = "malformed wave file";
inline constexpr char kTextUnsupportedWave[] = "unsupported wave file";
inline constexpr char kTextAdpcmUnavailable[] = "adpcm unavailable";
inline constexpr char kTextNoMemory[] = "not enough memory";
inline constexpr char kTextSourceTooLarge[] = "source too large";
// Why a wave file is refused, after the text in kiv-convert's lines (SourceFile's
// reason); the window shows the text alone.
inline constexpr char kReasonNotRiffWave[] = "not a RIFF/WAVE file";
inline constexpr char kReasonNoFmtChunk[] = "no fmt chunk";
inline constexpr char kReasonNoDataChunk[] = "no data chunk";
inline constexpr char kReasonDamagedFmt[] = "a damaged fmt chunk";
inline constexpr char kReasonDamagedChunks[] = "chunks damaged past repair";
inline constexpr char kReasonNoWholeFrame[] = "no whole frame of samples";
inline constexpr char kReasonChannels[] = "%u channels; KIV takes mono or stereo";
inline constexpr char kReasonSampleRate[] = "%lu Hz; KIV takes 1 to 768000 Hz";
inline constexpr char kReasonBlockAlign[] = "block align %u for %u channels of %u bits";
inline constexpr char kReasonPcmBits[] = "%u-bit pcm; KIV takes 8, 16, 24 and 32";
inline constexpr char kReasonFloatBits[] = "%u-bit float; KIV takes 32";
inline constexpr char kReasonExtensible[] = "an extensible format other than pcm and float";
inline constexpr char kReasonFormatTag[] = "format tag 0x%04x";
inline constexpr char kReasonKindNotWav[] = "%s, not a WAV";                           // "a FLAC file"
inline constexpr char kReasonKindUnreadable[] = "%s that libsndfile cannot read: %s";  // and its error
inline constexpr char kReasonDecodedTooLarge[] = "more than 1 GiB decoded";
inline constexpr char kReasonAdpcmLayout[] = "an adpcm layout KIV cannot read";
// The encodings a format tag names, for the reason.
struct WaveEncodingName {
  unsigned tag;
  const char* name;
};
inline constexpr WaveEncodingName kWaveEncodingNames[] = {
    {0x0006, "a-law"}, {0x0007, "mu-law"},     {0x0031, "gsm 6.10"}, {0x0040, "g.721 adpcm"},
    {0x0050, "mpeg"},  {0x0055, "mp3"},        {0x0161, "wma"},      {0x2000, "ac-3"},
    {0x0092, "ac-3"},  {0x674f, "ogg vorbis"}, {0xF1AC, "flac"},
};

// All the texts a failed open can give.
inline constexpr const char* kSourceOpenTexts[] = {
    kTextInvalidWav,       kTextCannotOpen, kTextMalformedWave,  kTextUnsupportedWave,
    kTextAdpcmUnavailable, kTextNoMemory,   kTextSourceTooLarge,
};

// The conversion job and its writers; none (nullptr) is success.
inline constexpr char kTextTooLong[] = "too long: the output would pass 2gb";
inline constexpr char kTextNothingToConvert[] = "nothing to convert";
inline constexpr char kTextCannotCreate[] = "cannot create file";
inline constexpr char kTextCannotWrite[] = "cannot write file";
inline constexpr char kTextCancelled[] = "cancelled";
inline constexpr char kTextSourceReadFailed[] = "source read failed";
inline constexpr char kTextTooManyPieces[] = "too many pieces: the stream needs more than 1000";

// The reasons the program words itself, where the system has none to give.
inline constexpr char kTextNotRegularFile[] = "not a regular file";
inline constexpr char kTextLinkToNowhere[] = "a symbolic link to nowhere";
inline constexpr char kTextPathTooLong[] = "path too long";
inline constexpr char kTextPieceNameTooLong[] = "a piece's name would be too long";

// What a repair of a set an interrupted conversion left says, after the set's name.
inline constexpr char kTextPiecesRolledBack[] =
    "its pieces were left half replaced by an interrupted conversion; the earlier set is back";
inline constexpr char kTextPiecesRolledForward[] =
    "its pieces were left half replaced by an interrupted conversion; the new set is complete now";
inline constexpr char kTextBankSetRolledBack[] =
    "it and its bank images were left half replaced by an interrupted conversion; the earlier bank set is back";
inline constexpr char kTextBankSetRolledForward[] =
    "it and its bank images were left half replaced by an interrupted conversion; the new bank set is complete now";
inline constexpr char kTextSetJournalDiscarded[] =
    "the journal of its pieces was not one kiv-convert writes (damaged, or past 1000 pieces or a path's length); it "
    "was removed and nothing else changed";

// kiv-convert's times (--start, --end): what a refused one must be.
inline constexpr char kTextSpanTimeExpected[] =
    "seconds with a decimal point (1.5) or frames with a trailing f (66150f)";
inline constexpr char kTextSpanTimeDecimals[] = "seconds with at most 9 decimals (0.123456789)";
inline constexpr char kTextSpanTimeDigits[] = "a time of at most 18 digits";

// The preview.
inline constexpr char kTextCannotStartPlayback[] = "cannot start playback";
inline constexpr char kTextPlaybackFailed[] = "audio playback failed";
inline constexpr char kTextUnsupportedAudioFormat[] = "unsupported audio format";
inline constexpr char kTextNoAudioDevice[] = "no audio output device";

// The window's refusals.
inline constexpr char kTextOpenAWavFirst[] = "open a wav first";
inline constexpr char kTextCannotStartConversion[] = "cannot start conversion";
inline constexpr char kTextNoRateFits[] = "no rate fits the budget";
inline constexpr char kTextDmcRendersToWav[] = "a .dmc exports as a .wav only";

// kiv-convert's own lines.
inline constexpr char kTextDirectoryMade[] = "made the directory, which did not exist";
inline constexpr char kTextCannotMakeDirectory[] = "cannot make the directory";
