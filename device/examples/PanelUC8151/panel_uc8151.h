// PanelUC8151: a four-gray picture on a UC8151 or IL0373 e-paper, decoded
// twice from flash, once into each RAM.
#ifndef PANEL_UC8151_H
#define PANEL_UC8151_H

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sends the picture and refreshes the panel; LUIDEC_OK when both passes
// decoded the whole picture.
luidec_error panel_uc8151_show(void);

#ifdef __cplusplus
}
#endif

#endif
