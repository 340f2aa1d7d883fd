#pragma once
// A status worded in the core: the layer check must refuse it.
inline const char *waiting = "接続待機中";
