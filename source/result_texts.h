#pragma once
// Every result text the program shows, kept once: opening a source, converting,
// previewing, and the window's own refusals. Compare them by contents: a literal
// may have another address in another module.

// Opening a source (source_open leaves one of these in the slot's message).
inline constexpr char kTextInvalidWav[] = "invalid or unsupported wav";
inline constexpr char kTextCannotOpen[] = "cannot open file";
inline constexpr char kTextMalformedWave[] = "malformed wave file";
inline constexpr char kTextUnsupportedWave[] = "unsupported wave file";
inline constexpr char kTextAdpcmUnavailable[] = "adpcm unavailable";
inline constexpr char kTextNoMemory[] = "not enough memory";
inline constexpr char kTextSourceTooLarge[] = "source too large";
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

// kiv-convert's times (--start, --end): what a refused one must be.
inline constexpr char kTextSpanTimeExpected[] =
    "seconds with a decimal point (1.5) or frames with a trailing f (66150f)";
inline constexpr char kTextSpanTimeDecimals[] = "seconds with at most 9 decimals (0.123456789)";
inline constexpr char kTextSpanTimeDigits[] = "a time of at most 18 digits";

// The preview.
inline constexpr char kTextCannotStartPlayback[] = "cannot start playback";
inline constexpr char kTextPlaybackFailed[] = "audio playback failed";
inline constexpr char kTextUnsupportedAudioFormat[] = "unsupported audio format";

// The window's refusals.
inline constexpr char kTextOpenAWavFirst[] = "open a wav first";
inline constexpr char kTextCannotStartConversion[] = "cannot start conversion";
