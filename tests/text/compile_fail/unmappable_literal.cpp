// Must not compile: "é" has no Windows-1251 byte. Built by CTest, which expects the
// compiler to stop with the error that names the problem.
#include "text/cp1251_literal.h"

using namespace text::literals;

#ifdef VESKOR_GOOD_LITERAL
const char* const kText = "Передать"_cp1251;
#else
const char* const kText = "Café"_cp1251;
#endif
