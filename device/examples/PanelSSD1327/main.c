// PanelSSD1327 without Arduino, as the simulators run it: the wires are
// device/targets' panel_port.c; the exit status is the decoder's verdict.
#ifndef ARDUINO
#include "panel_port.h"
#include "panel_ssd1327.h"

int main(void) {
  port_begin();
  return (int)panel_ssd1327_show();
}
#endif
