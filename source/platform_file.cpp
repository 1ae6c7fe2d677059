/*
 * Picks the file calls in force; a table set here is kept by pointer and must outlive its use.
 */
#include "source/platform_file.h"

namespace {
const PlatformFileOps* g_ops = nullptr;
}

const PlatformFileOps* platform_file_ops() { return g_ops ? g_ops : platform_file_ops_native(); }

void platform_file_ops_set(const PlatformFileOps* ops) { g_ops = ops; }
