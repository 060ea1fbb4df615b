// PanelSSD1680: a four-gray picture on an SSD1680 e-paper (SSD1675 and
// SSD1677 alike), decoded twice from flash, once into each RAM.
#ifndef PANEL_SSD1680_H
#define PANEL_SSD1680_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and refreshes the panel; LUIDEC_OK when both passes
// decoded the whole picture.
luidec_error panel_ssd1680_show(void);

#ifdef __cplusplus
}
#endif

#endif
