#pragma once
// The kernel is compiled to WebAssembly without Qt: the layer check must refuse this.
#include <QByteArray>
