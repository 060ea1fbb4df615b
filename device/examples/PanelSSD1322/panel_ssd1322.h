// PanelSSD1322: a picture in four of the 16 grays of an SSD1322 OLED, decoded from flash a row at a
// time.
#ifndef PANEL_SSD1322_H
#define PANEL_SSD1322_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and switches the panel on; LUIDEC_OK when the whole
// picture decoded.
luidec_error panel_ssd1322_show(void);

#ifdef __cplusplus
}
#endif

#endif
