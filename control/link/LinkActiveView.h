/*
 * Answers each query from the link last given to SetLink, reading its m_protocol at the time of
 * the call and keeping no copy. With no link set, the queries give 0 or false.
 */
#pragma once
// The state model's view of the link in use: its accessory mask, firmware
// flags and last status pages.
#include "ActiveLink.h"
#include "WidgetMicroscopeBase.h"

class LinkActiveView : public ActiveLinkView {
 public:
  // The link is not owned: pass nullptr before it is destroyed.
  void SetLink(WidgetMicroscopeBase* link) { m_link = link; }
  WidgetMicroscopeBase* Link() const { return m_link; }

  uint64_t AccessoryMask() const override { return m_link ? m_link->m_protocol.AccessoryMask : 0; }
  bool FirmwareAtLeast(const QString& tag) const override {
    if (!m_link) return false;
    const MicProtocol& p = m_link->m_protocol;
    if (tag == QLatin1String("V1.10")) return p.bHigherV110;
    if (tag == QLatin1String("V1.20")) return p.bHigherV120;
    if (tag == QLatin1String("V1.21")) return p.bHigherV121;
    if (tag == QLatin1String("V1.50")) return p.bHigherV150;
    if (tag == QLatin1String("V1.80")) return p.bHigherV180;
    if (tag == QLatin1String("V2.10")) return p.bHigherV210;
    if (tag == QLatin1String("V2.20")) return p.bHigherV220;
    // A tag outside this list gives false, whatever the firmware.
    return false;
  }
  bool SimulatedBody() const override { return m_link && m_link->IsSimulatedBody(); }
  uint8_t StatusByte(int page, int index) const override {
    // Pages count from 1 and bytes from 0, so page 2 is StatusPage[1]. A 0 can also mean an
    // argument out of range.
    if (!m_link || page < 1 || page > ka7::status::kPageCount || index < 0 || index >= ka7::status::kPageSize) return 0;
    return m_link->m_protocol.StatusPage[page - 1][index];
  }

 private:
  WidgetMicroscopeBase* m_link = nullptr;
};
