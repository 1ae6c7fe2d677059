// Without a platform codec manager the built-in decoder is the codec.
#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"

const AdpcmCodecOps* adpcm_codec_ops_native() { return adpcm_codec_builtin(); }
