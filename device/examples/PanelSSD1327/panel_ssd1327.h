// PanelSSD1327: a picture in four of the 16 grays of an SSD1327 OLED, decoded from flash a row at a
// time.
#ifndef PANEL_SSD1327_H
#define PANEL_SSD1327_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and switches the panel on; LUIDEC_OK when the whole
// picture decoded.
luidec_error panel_ssd1327_show(void);

#ifdef __cplusplus
}
#endif

#endif
