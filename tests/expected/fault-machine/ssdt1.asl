// The fault machine's first SSDT: a Scope on a path no table defines.
DefinitionBlock ("", "SSDT", 2, "NVFLT ", "XhcRhub", 0x00000001)
{
    External (\_SB.PCI0.XHC.RHUB, DeviceObj)

    Scope (\_SB.PCI0.XHC.RHUB)
    {
        Device (HS15)
        {
            Name (_ADR, 0x0F)
        }
    }
}
