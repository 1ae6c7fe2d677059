/*
 * Selects the codec table at each call, so swap it only with no stream open.
 */
#include "source/adpcm_codec.h"

namespace {
const AdpcmCodecOps* g_ops = nullptr;
}

const AdpcmCodecOps* adpcm_codec_ops() { return g_ops ? g_ops : adpcm_codec_ops_native(); }

void adpcm_codec_ops_set(const AdpcmCodecOps* ops) { g_ops = ops; }
