#!/usr/bin/env python3
"""Reads the shipped equipment description files with configparser, as another
INI reader would, and checks what the editor relies on: views and areas in kind
order, the slot sections, the fixed first two choices, every text id with the
program's catalogue code, and the slot counts of each body model."""
import configparser
import re
import sys

folder, catalogue_source = sys.argv[1], sys.argv[2]
catalogue = dict(re.findall(r'\{"(ENA\d{4})", "([A-Z]{3}\d{5})"\}', open(catalogue_source, encoding='utf-8').read()))
assert len(catalogue) > 60, 'catalogue table not found'

AREAS = {'Pillar': ['DIA_Lamp', 'Polarizer', 'Condenser', 'Condenser_Lens', 'Light_Shield'],
         'Core': ['Stage', 'Nosepiece', 'FL_Turret_Upper', 'FL_Turret_Lower', 'Analyzer'],
         'Eyepiece': ['Tube', 'Tube_Base'], 'BA': ['BA_Left', 'BA_Right']}
TIER = ['Branch1', 'Branch2', 'Module1', 'Module2', 'Module3', 'Field_Stop',
        'Illuminator1', 'Illuminator2', 'Illuminator3']
FILES = {'Equipment.ini': ('Ka7E', ['Pillar', 'Core', 'Eyepiece', 'BA'], 32),
         'EquipmentKa7A.ini': ('Ka7A', ['Pillar', 'Core', 'Eyepiece'], 30),
         'EquipmentKa7U.ini': ('Ka7A', ['Pillar', 'Core', 'Eyepiece'], 30)}
failures = []


def check(cond, text):
    if not cond:
        failures.append(text)


def rect(value):
    parts = [int(x) for x in value.split(',')]
    check(len(parts) == 4, 'rectangle %r' % value)
    x, y, w, h = parts
    check(w <= 0 or h <= 0 or (0 <= x and x + w <= 100 and 0 <= y and y + h <= 100), 'rectangle %r outside' % value)


for name, (body, first_view, slot_count) in FILES.items():
    ini = configparser.ConfigParser(interpolation=None, comment_prefixes=(';',), strict=True)
    ini.optionxform = str  # keys are case-sensitive for the program
    with open('%s/%s' % (folder, name), encoding='utf-8') as f:
        ini.read_file(f)
    check(ini['View']['1'] == 'DIA' and ini['View']['2'] == 'EPI', name + ': views')
    check(ini['DIA']['Image'] == body + '_Right1.png' and ini['DIA']['Image2'] == body + '_Right2.png',
          name + ': view pictures')
    areas = [ini['DIA']['Area%d' % (i + 1)] for i in range(len(ini['DIA'])) if 'Area%d' % (i + 1) in ini['DIA']]
    check(areas == first_view, name + ': first view areas %s' % areas)
    check([ini['EPI'].get('Area1'), ini['EPI'].get('Area2'), ini['EPI'].get('Area3')] == ['Upper', 'Lower', None],
          name + ': second view areas')
    slots = 0
    for area in areas + ['Upper', 'Lower']:
        rect(ini[area]['Rect'])
        if 'Rect2' in ini[area]:
            rect(ini[area]['Rect2'])
        sections = [ini[area]['Parts%d' % (i + 1)] for i in range(9) if 'Parts%d' % (i + 1) in ini[area]]
        check(sections == AREAS.get(area, TIER), '%s: slots of %s' % (name, area))
        for section in sections:
            slots += 1
            s = ini[section]
            rect(s['Rect'])
            check(s['1'] == '--------' and s['2'] == 'Unmount', '%s: %s begins with the fixed choices' % (name, section))
            n = 3
            while str(n) in s:
                fields = s[str(n)].split(',')
                check(len(fields) == 3, '%s: %s/%d has three fields' % (name, section, n))
                code, text_id, kind = fields
                check(kind in ('1', '2', '3', '4'), '%s: %s/%d kind' % (name, section, n))
                if code == 'Others':
                    check(text_id == '' and section.startswith('Illuminator'), '%s: Others choice' % name)
                else:
                    check(catalogue.get(text_id) == code,
                          '%s: %s/%d lists %s as %s, the program as %s' % (name, section, n, text_id, code,
                                                                          catalogue.get(text_id)))
                n += 1
            check(n > 3, '%s: %s offers parts' % (name, section))
    check(slots == slot_count, '%s: %d slots, expected %d' % (name, slots, slot_count))
    check('BA_Left' not in ini or name == 'Equipment.ini', name + ': BA only on the Ka7-E')
    text = open('%s/%s' % (folder, name), encoding='utf-8').read()
    if name != 'EquipmentKa7U.ini':
        check(text.count(';') and re.search(r'^;\d+=EFM20170,ENA5210,1', text, re.M), name + ': commented module')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
