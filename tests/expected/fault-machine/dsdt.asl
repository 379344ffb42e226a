// The fault machine's DSDT: a method that refers to a name no table
// defines, a device defined only under If, and the first definition of a
// method that SSDT2 defines again.
DefinitionBlock ("", "DSDT", 2, "NVFLT ", "FAULTDSD", 0x00000001)
{
    External (\_SB.PCI0.XHC.RHUB.HS14, DeviceObj)

    OperationRegion (PMIO, SystemIO, 0x0400, 0x80)
    Field (PMIO, ByteAcc, NoLock, Preserve)
    {
        PMS1,   8
    }
    Name (OSYS, Zero)
    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Device (LPCB)
            {
                Name (_ADR, 0x001F0000)
                Device (EC0)
                {
                    Name (_HID, EisaId ("PNP0C09"))
                    OperationRegion (ECOR, EmbeddedControl, Zero, 0xFF)
                    Field (ECOR, ByteAcc, Lock, Preserve)
                    {
                        ECTP,   8
                    }
                    Method (_REG, 2, NotSerialized)
                    {
                        Notify (\_SB.PCI0.XHC.RHUB.HS14, 0x02)
                    }
                }
            }
            Device (RP05)
            {
                Name (_ADR, 0x001C0004)
                Method (_S0W, 0, NotSerialized)
                {
                    Return (0x03)
                }
            }
        }
        If ((OSYS >= 0x07DD))
        {
            Device (DEV1)
            {
                Name (_HID, "NVFT0001")
                Name (_STR, Unicode ("Fault device"))
            }
        }
        Method (GDEV, 0, NotSerialized)
        {
            Return (\_SB.DEV1._HID)
        }
    }
}
