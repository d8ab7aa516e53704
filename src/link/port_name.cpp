/*
 * Makes a port name printable by passing it to texts::UnambiguousText.
 */
#include "port_name.h"

#include "printable_text.h"

namespace dsplink {

std::string PrintablePortName(std::string_view name) {
  return texts::UnambiguousText(name);
}

}  // namespace dsplink
