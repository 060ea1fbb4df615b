// PanelST7789: a four-gray picture on an ST7789 or ILI9341 TFT, decoded from flash a row at a time
// in RGB565.
#ifndef PANEL_ST7789_H
#define PANEL_ST7789_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and switches the panel on; LUIDEC_OK when the whole
// picture decoded.
luidec_error panel_st7789_show(void);

#ifdef __cplusplus
}
#endif

#endif
