// PanelUC8151: luimake's picture on a UC8151 or IL0373 four-gray e-paper, decoded
// twice from flash, once for each RAM. Make photo.h for your panel with
//   luimake --panel adafruit-2.9-gray-t5 --c --name photo -o photo.lui picture.jpg
// and put it beside this file. Wiring (an Uno's pins): SPI MOSI 11, SCK 13,
// CS 10, D/C 9, RST 8, BUSY_N 2. Prints "ok", or the decoder's error.
#include <SPI.h>
#include <luidec.h>

#include "panel_port.h"
#include "panel_uc8151.h"

enum { kCs = 10, kDc = 9, kReset = 8, kBusy = 3, kReady = 2 };

extern "C" {
void port_begin(void) {
  digitalWrite(kCs, HIGH);
  pinMode(kCs, OUTPUT);
  pinMode(kDc, OUTPUT);
  pinMode(kReset, OUTPUT);
  pinMode(kBusy, INPUT);
  pinMode(kReady, INPUT);
  SPI.begin();
  SPI.beginTransaction(SPISettings(4000000, MSBFIRST, SPI_MODE0));
}
void port_reset(void) {
  digitalWrite(kReset, LOW);
  delay(10);
  digitalWrite(kReset, HIGH);
  delay(10);
}
void port_select(uint8_t selected) { digitalWrite(kCs, selected ? LOW : HIGH); }
void port_dc(uint8_t data) { digitalWrite(kDc, data ? HIGH : LOW); }
void port_write(uint8_t byte) { SPI.transfer(byte); }
uint8_t port_busy(void) { return digitalRead(kBusy); }
uint8_t port_ready(void) { return digitalRead(kReady); }
void port_delay_ms(uint16_t ms) { delay(ms); }
}

void setup() {
  Serial.begin(115200);
  port_begin();
  const luidec_error e = panel_uc8151_show();
  if (e == LUIDEC_OK) {
    Serial.println("ok");
  } else {
    Serial.print("error ");
    Serial.println((int)e);
  }
}

void loop() {}
