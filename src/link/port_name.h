#pragma once
// Port names as the user sees them. A name comes from tirnak.ini and may hold any bytes; a
// message shows control characters and bytes that are not UTF-8 escaped (\xNN), so a
// damaged file shows what it holds instead of garbage.

#include <string>
#include <string_view>

namespace dsplink {

std::string PrintablePortName(std::string_view name);

}  // namespace dsplink
