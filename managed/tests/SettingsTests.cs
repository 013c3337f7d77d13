// A camera's settings from .NET: the property table without a camera, and
// listing, describing, reading and setting the properties of a simulated
// camera (LUMACORD_SIM_CAMERAS="VARKO W 8;VARKO P5313"), with the reasons
// of a refusal and the delegate a turned dial reaches.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Linq;

namespace Orvanta.Lumacord.Tests
{
    public sealed class PropertyTableTests
    {
        private const UInt16 ExposureIndex = 0x500F, FNumber = 0x5007, ShutterSpeed = 0xD100, Bias = 0x5010;

        [Test]
        public void TheTableNamesLabelsAndFindsProperties()
        {
            IList<DevicePropInfo> all = DevicePropInfo.All();
            Check.True(all.Count > 30, "entries: " + all.Count);
            Check.True(all.Select(i => i.Code).Distinct().Count() == all.Count, "one entry per code");
            DevicePropInfo iso = DevicePropInfo.Find(ExposureIndex);
            Check.Equal("ExposureIndex", iso.Name, "name");
            Check.Equal("ISO", iso.Label, "label");
            Check.Equal(DevicePropDataType.UInt16, iso.DataType, "data type");
            Check.True(DevicePropInfo.Find(0xD999) == null, "an unknown code");
            UInt16 code;
            Check.True(DevicePropInfo.TryFindCode("shutter", out code) && code == ShutterSpeed, "an alias");
            Check.True(DevicePropInfo.TryFindCode("F-Number", out code) && code == FNumber, "a name");
            Check.True(!DevicePropInfo.TryFindCode("nothing", out code), "no name");
            Check.True(!DevicePropInfo.TryFindCode(null, out code), "null");
        }

        [Test]
        public void ValuesAreWrittenAndReadAsPhotographersDo()
        {
            DevicePropValue speed = DevicePropValue.Parse(ShutterSpeed, DevicePropDataType.UInt32, "1/250", null);
            Check.Bytes(new byte[] { 250, 0, 1, 0 }, speed.Data, "1/250 as the camera encodes it");
            Check.Equal("1/250", speed.Format(ShutterSpeed), "written back");
            Check.Equal("65786", speed.FormatRaw(), "raw");
            DevicePropValue bias = DevicePropValue.FromInteger(DevicePropDataType.Int16, -333);
            Check.Equal("-0.3 EV", bias.Format(Bias), "bias");
            Int64 number;
            Check.True(bias.TryGetInteger(out number) && number == -333, "the number back");
            Check.True(DevicePropValue.FromInteger(DevicePropDataType.UInt8, 256) == null, "does not fit");
            Check.True(DevicePropValue.Parse(FNumber, DevicePropDataType.UInt16, "1/250", null) == null, "no f-number");
            DevicePropValue text = DevicePropValue.ParseRaw(DevicePropDataType.String, "Grüße");
            Check.Equal("Grüße", text.Format(0xD090), "a string");
            Check.True(text.Equals(DevicePropValue.ParseRaw(DevicePropDataType.String, "Grüße")), "equal values");
            Check.True(!text.Equals(bias), "different values");
            Check.Throws<ArgumentNullException>(() => DevicePropValue.Parse(FNumber, 4, null, null), "null text");
        }
    }

    public sealed class SimulatedSettingsTests : IDisposable
    {
        private const int EventTimeoutMs = 30000;
        private const UInt16 ExposureIndex = 0x500F, FNumber = 0x5007, ShutterSpeed = 0xD100, Bias = 0x5010,
                             BatteryLevel = 0x5001, Program = 0x500E, WhiteBalance = 0x5005;

        private readonly HostWindow m_window = new HostWindow();
        private readonly CameraManagerW m_manager = new CameraManagerW();
        private string m_id;

        public void Dispose()
        {
            m_manager.Dispose();
            m_window.Dispose();
        }

        private void ConnectPlain()
        {
            m_id = SimulatedSession.ConnectBoth(m_manager, m_window);
        }

        [Test]
        public void ListsDescribesReadsAndSets()
        {
            ConnectPlain();
            UInt16[] codes;
            Check.True(m_manager.GetDevicePropertiesSupported(m_id, out codes), "GetDevicePropertiesSupported");
            Check.True(codes.Contains(ExposureIndex) && codes.Contains(ShutterSpeed), "ISO and shutter listed");

            DevicePropDesc desc;
            Check.True(m_manager.GetDevicePropDesc(m_id, Bias, out desc), "GetDevicePropDesc");
            using (desc)
            {
                Check.Equal(Bias, desc.PropertyCode, "code");
                Check.Equal(DevicePropDataType.Int16, desc.DataType, "type");
                Check.Equal(DevicePropForm.Enumeration, desc.Form, "form");
                Check.True(!desc.ReadOnly, "settable");
                Check.Equal(31, desc.Enumeration.Count, "thirds from -5 to +5 EV");
                Check.Equal("-5.0 EV", desc.Enumeration[0].Format(Bias), "first");
                Check.Equal("0.0 EV", desc.Current.Format(Bias), "current");
                DevicePropValue twoThirds = DevicePropValue.Parse(Bias, desc.DataType, "+0.7", desc);
                Check.True(desc.Allows(twoThirds), "+0.7 EV is +2/3 EV, which it allows");
                Check.True(!desc.Allows(DevicePropValue.FromInteger(DevicePropDataType.Int16, 500)), "not +0.5 EV");
                Check.True(m_manager.SetDevicePropValue(m_id, Bias, twoThirds), "SetDevicePropValue");
            }
            DevicePropValue value;
            Check.True(m_manager.GetDevicePropValue(m_id, Bias, out value), "GetDevicePropValue");
            Check.Equal("+0.7 EV", value.Format(Bias), "read back");

            Check.True(m_manager.SetDevicePropValueText(m_id, ExposureIndex, "ISO 1600"), "SetDevicePropValueText");
            var info = new MSTRUCT_EXPOSURE_INFO();
            Check.True(m_manager.GetExposureInfo(m_id, ref info), "GetExposureInfo");
            Check.Equal(1600u, info.dwIsoValue, "the exposure information follows");

            Check.True(m_manager.GetDevicePropDesc(m_id, BatteryLevel, out desc), "battery");
            Check.True(desc.ReadOnly && desc.Form == DevicePropForm.Range, "read-only range");
            Check.Equal("100%", desc.Maximum.Format(BatteryLevel), "maximum");
            Check.True(desc.Enumeration.Count == 0, "no enumeration");
        }

        [Test]
        public void RefusalsSayWhy()
        {
            ConnectPlain();
            UInt32 error;
            UInt16 response;
            Int32 systemError, failure;
            Check.True(!m_manager.SetDevicePropValueText(m_id, BatteryLevel, "50%"), "battery level is read-only");
            Check.True(m_manager.GetLastErrorDetail(m_id, out error, out response, out systemError, out failure),
                       "GetLastErrorDetail");
            Check.Equal(0x11015u, error, "error code");
            Check.Equal(CameraFailure.ReadOnly, failure, "read-only");
            Check.True(!m_manager.SetDevicePropValueText(m_id, WhiteBalance, "cloudy"), "no such preset");
            m_manager.GetLastErrorDetail(m_id, out error, out response, out systemError, out failure);
            Check.Equal(CameraFailure.ValueRefused, failure, "refused");
            DevicePropDesc desc;
            Check.True(!m_manager.GetDevicePropDesc(m_id, 0xD999, out desc) && desc == null, "no such property");
            m_manager.GetLastErrorDetail(m_id, out error, out response, out systemError, out failure);
            Check.Equal(CameraFailure.Response, failure, "the camera's answer");
            Check.Equal((UInt16)0x200A, response, "DevicePropNotSupported");
            Check.True(!m_manager.GetLastErrorDetail("sim:nowhere", out error, out response, out systemError,
                                                     out failure), "an unknown camera");
            Check.Throws<ArgumentNullException>(() => m_manager.SetDevicePropValue(m_id, FNumber, null), "null value");
        }

        [Test]
        public void ADelegateHearsWhatTheProgramMadeReadOnly()
        {
            ConnectPlain();
            var changes = new List<Tuple<string, UInt16>>();
            m_manager.SetDevicePropChangedCallback((id, code) => changes.Add(Tuple.Create(id, code)));
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.True(m_manager.SetDevicePropValueText(m_id, Program, "shutter priority"), "shutter priority");
            Check.True(HostWindow.PumpUntil(() => changes.Any(c => c.Item2 == FNumber), EventTimeoutMs),
                       "the aperture's change, got " + changes.Count);
            Check.True(changes.All(c => c.Item1 == m_id), "from this camera");
            Check.True(changes.Any(c => c.Item2 == Program), "the program's change");
            DevicePropDesc desc;
            Check.True(m_manager.GetDevicePropDesc(m_id, FNumber, out desc) && desc.ReadOnly, "the aperture is read-only");
            Check.True(!m_manager.SetDevicePropValueText(m_id, FNumber, "f/8"), "and refused");
            Check.Throws<ArgumentNullException>(() => m_manager.SetDevicePropChangedCallback(null), "null delegate");
        }
    }
}
