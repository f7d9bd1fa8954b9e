#pragma once
// The shared case table (settings_case_table.h) as Qt Test rows: one row per
// case, each run against the test's StoreFixture.

#include <cstddef>

#include <QMetaType>
#include <QTest>

#include "settings_case_table.h"

Q_DECLARE_METATYPE(pixtrimtest::Plants)
Q_DECLARE_METATYPE(pixtrim::SettingsValues)

namespace pixtrimtest {

inline void AddSettingsCaseRows() {
    QTest::addColumn<int>("row");
    const std::vector<SettingsCase> &cases = SettingsCases();
    for (std::size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name.c_str()) << static_cast<int>(i);
}

inline void RunSettingsCase(StoreFixture &fixture) {
    QFETCH(int, row);
    const std::string failures = CheckSettingsCase(fixture, SettingsCases().at(static_cast<std::size_t>(row)));
    QVERIFY2(failures.empty(), failures.c_str());
}

}  // namespace pixtrimtest
