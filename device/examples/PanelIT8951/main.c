// PanelIT8951 without Arduino, as the simulators run it: the wires are
// device/targets' panel_port.c; the exit status is the decoder's verdict.
#ifndef ARDUINO
#include "panel_it8951.h"
#include "panel_port.h"

int main(void) {
  port_begin();
  return (int)panel_it8951_show();
}
#endif
