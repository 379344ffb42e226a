// A small DSDT for the acpidump round trip: a PCI host bridge and a method.
DefinitionBlock ("", "DSDT", 2, "NVTEST", "NORVANE ", 0x00000001)
{
    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Method (_STA, 0, NotSerialized)
            {
                Return (0x0F)
            }
        }
    }
    Name (NVRN, "Norvane acpidump round trip")
}
